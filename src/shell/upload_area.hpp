#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

// Files a browser page sends to `tollimerra serve` to be notarized (a page
// cannot name a path on this machine). Each file is received in pieces into
// a folder of its own inside one private folder (mode 0700) that lives as
// long as the area: the client chooses no path, only a file name that is
// checked, and the size it declares bounds what is written. Safe to use
// from any thread.
class UploadArea {
 public:
  // The most one file may declare.
  static constexpr std::uint64_t largest_file = std::uint64_t{4} * 1024 * 1024 * 1024;

  // Makes the private folder inside `parent` (the system's temporary folder).
  [[nodiscard]] static Result<std::unique_ptr<UploadArea>> create(const std::filesystem::path& parent);
  UploadArea(const UploadArea&) = delete;
  UploadArea& operator=(const UploadArea&) = delete;
  // Removes the private folder and everything in it.
  ~UploadArea();

  // Starts a file of `size` bytes named `name`; answers the upload's
  // identifier. Refuses (ErrorKind::Refused) a name that is not a plain
  // file name (a folder part, "..", a leading dot or hyphen, a control
  // character) or not of a type that can be notarized as one file (.zip,
  // .dmg, .pkg), and a size beyond `largest_file`.
  [[nodiscard]] Result<std::string> begin(std::string_view name, std::uint64_t size);
  // Adds `bytes` at `offset`, which must be where the file ends now; refuses
  // more than the declared size. Answers the bytes received so far.
  [[nodiscard]] Result<std::uint64_t> append(const std::string& upload, std::uint64_t offset, std::string_view bytes);
  // The received file's path, once all its declared bytes are there.
  [[nodiscard]] Result<std::filesystem::path> finish(const std::string& upload);
  // Removes the file and its folder; an unknown upload is already gone.
  void discard(const std::string& upload);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  // Why `name` cannot be taken as an uploaded file's name, or nothing.
  [[nodiscard]] static std::optional<std::string> refusal_of_name(std::string_view name);

 private:
  struct Upload {
    std::filesystem::path file;
    std::uint64_t declared = 0;
    std::uint64_t received = 0;
  };

  explicit UploadArea(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
  std::mutex mutex_;
  std::map<std::string, Upload, std::less<>> uploads_;
};

}  // namespace tollimerra
