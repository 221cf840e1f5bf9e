#pragma once

#include <filesystem>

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

}  // namespace tollimerra
