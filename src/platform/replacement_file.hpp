#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"

namespace tollimerra {

// The new contents of a file, written beside it and put in its place by one
// rename when complete. Until `commit` the target is untouched; a failure,
// or the end of the process at any point before the rename, leaves no new
// file behind (the contents are written to an unnamed file of the target's
// folder where the file system allows that). Errors carry the system's text.
class ReplacementFile {
 public:
  [[nodiscard]] static Result<std::unique_ptr<ReplacementFile>> create(const std::filesystem::path& target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&&) = delete;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  // Without a commit the new contents are discarded.
  ~ReplacementFile();

  [[nodiscard]] Status append(std::span<const std::uint8_t> bytes);
  // Copies `length` bytes of `source` from `offset`.
  [[nodiscard]] Status append_from(const RandomAccessFile& source, std::uint64_t offset, std::uint64_t length);
  // Gives the new file the permission bits `mode`, makes it durable and
  // renames it over the target.
  [[nodiscard]] Status commit(std::uint32_t mode);

 private:
  ReplacementFile(std::filesystem::path target, int descriptor, std::filesystem::path named)
      : target_(std::move(target)), descriptor_(descriptor), named_(std::move(named)) {}
  std::filesystem::path target_;
  int descriptor_;
  // The temporary's name when the file system has no unnamed files.
  std::filesystem::path named_;
  bool committed_ = false;
};

}  // namespace tollimerra
