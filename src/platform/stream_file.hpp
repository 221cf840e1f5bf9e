#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace tollimerra {

struct StreamFileCloser {
  void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }
};
// A file read through the C library's buffered stream, which the HTTP
// transport sends request bodies from.
using StreamFile = std::unique_ptr<std::FILE, StreamFileCloser>;

// Opens a regular file for reading, as `open_regular_file` does (links
// followed, never waiting on a FIFO or a device). Failures carry the
// system's text.
[[nodiscard]] Result<StreamFile> open_stream_file(const std::filesystem::path& path);
// The size the file has now.
[[nodiscard]] Result<std::uint64_t> stream_file_size(std::FILE* file);
// Moves the stream to `offset` from the start of the file.
[[nodiscard]] Status seek_stream_file(std::FILE* file, std::uint64_t offset);

}  // namespace tollimerra
