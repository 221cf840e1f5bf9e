#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

enum class FinalLink { Follow, Refuse };

// The text of the failure for anything that is not a regular file.
inline constexpr const char* not_a_regular_file_text = "not a regular file";

// Opens `path` read-only when it is a regular file and answers the
// descriptor, which the caller closes. The open never waits (a FIFO would
// wait for a writer, a device may never answer) and the kind is checked on
// the opened descriptor, so nothing swapped in after a check gets read; a
// FIFO, a device, a socket or a folder fails with `not_a_regular_file_text`,
// other failures with the system's text.
[[nodiscard]] Result<int> open_regular_file(const std::filesystem::path& path, FinalLink final_link);

// The whole of a small regular file (a key, a property list), opened as
// above. A file of more than `limit` bytes, by its size or by what a read
// finds, fails with `too_large_text` before it is held in memory; a read
// failure fails with the system's text.
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path, FinalLink final_link,
                                                    std::uint64_t limit, std::string_view too_large_text);

}  // namespace tollimerra
