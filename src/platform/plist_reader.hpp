#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tollimerra {

// Reads single values out of property-list files, XML or binary.
class PlistReader {
 public:
  virtual ~PlistReader() = default;

  // The value stored under `key` in the top-level dictionary, as text: a
  // string as it is, a number in decimal. Nothing when the file cannot be
  // read or parsed, has no such key, or holds a value of another kind.
  [[nodiscard]] virtual std::optional<std::string> read_text(const std::filesystem::path& file,
                                                             std::string_view key) const = 0;
};

// The reader built on libplist.
[[nodiscard]] std::unique_ptr<PlistReader> make_plist_reader();

}  // namespace tollimerra
