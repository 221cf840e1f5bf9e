/*
 * Works out archive names and takes paths apart by their text alone, without touching the file
 * system. Paths are first split into a root flag and a list of names, and the component, stem,
 * extension and parent functions build on that split. temp_archive_name and temp_archive_origin
 * are a pair: the second reads back the process and time that the first wrote, so their formats
 * must change together.
 */
#include "services/packaging/zip_names.hpp"

#include <charconv>
#include <vector>

#include "core/utf8.hpp"

namespace tollimerra::zip {
namespace {

// A path split into whether it starts at the root and its names; empty and "."
// components carry no meaning here and are left out.
struct PathParts {
  bool rooted = false;
  std::vector<std::string> names;

  // Equality ignores spelling: "/a/./b/" and "/a//b" have the same parts.
  bool operator==(const PathParts&) const = default;
};

bool is_root_element(const std::string& element) {
  return !element.empty() && element.find_first_not_of('/') == std::string::npos;
}

// "/Apps/Tool.app/" becomes rooted with "Apps" and "Tool.app", the empty element after the last
// slash being dropped. A ".." is kept as a name and not resolved.
PathParts split(const std::filesystem::path& path) {
  PathParts parts;
  for (const auto& element : path) {
    const std::string& name = element.native();
    if (is_root_element(name)) {
      if (parts.names.empty()) parts.rooted = true;
      continue;
    }
    if (name.empty() || name == ".") continue;
    parts.names.push_back(name);
  }
  return parts;
}

// Joins the first `count` names, which must not exceed the size of the list; zero gives "/" or the
// empty path.
std::filesystem::path join(bool rooted, const std::vector<std::string>& names, std::size_t count) {
  std::filesystem::path joined = rooted ? std::filesystem::path("/") : std::filesystem::path();
  for (std::size_t index = 0; index < count; ++index) joined /= names[index];
  return joined;
}

// Where the extension starts in a name, if it has one.
std::optional<std::size_t> extension_dot(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" has none, while "a.tar.gz" has
  // its extension dot at 5.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return dot;
}

// Fails on empty text, on trailing characters and on a value too large for Number.
template <typename Number>
bool parse_whole_number(std::string_view digits, Number& number) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::optional<std::string> final_component(const std::filesystem::path& path) {
  PathParts parts = split(path);
  if (parts.names.empty() || parts.names.back() == "..") return std::nullopt;
  return parts.names.back();
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
  auto name = final_component(path);
  if (!name) return std::nullopt;
  if (auto dot = extension_dot(*name)) name->resize(*dot);
  return name;
}

// A name that ends in a dot has an empty extension, which differs from having none.
std::optional<std::string> file_extension(const std::filesystem::path& path) {
  auto name = final_component(path);
  if (!name) return std::nullopt;
  auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  return name->substr(*dot + 1);
}

// For a bare "Tool.app" the parent is the empty path, so a name joined to it stays relative; "/"
// and the empty path have no parent.
std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path) {
  PathParts parts = split(path);
  if (parts.names.empty()) return std::nullopt;
  return join(parts.rooted, parts.names, parts.names.size() - 1);
}

bool same_components(const std::filesystem::path& left, const std::filesystem::path& right) {
  return split(left) == split(right);
}

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

std::string temp_archive_name(const std::filesystem::path& source, std::uint32_t process_id, std::int64_t millis) {
  auto stem = file_stem(source);
  std::string name = stem ? decode_utf8_lossy(*stem) : std::string("submission");
  name += '-';
  name += std::to_string(process_id);
  name += '-';
  name += std::to_string(millis);
  name += ".zip";
  return name;
}

// "My-App-812-5000.zip" loses ".zip", then gives 5000, then 812, and the rest, "My-App", is not
// examined. "App-812--5.zip" gives process 812 and time -5.
std::optional<TempArchiveOrigin> temp_archive_origin(std::string_view name) {
  constexpr std::string_view extension = ".zip";
  if (!name.ends_with(extension)) return std::nullopt;
  name.remove_suffix(extension.size());
  // Read from the end: the stem may hold dashes and digits of its own.
  auto take_number = [&name]() -> std::optional<std::string_view> {
    // When the text is nothing but digits, the search answers npos and adding one wraps to 0,
    // which the next line refuses.
    const std::size_t start = name.find_last_not_of("0123456789") + 1;
    if (start == name.size() || start == 0 || name[start - 1] != '-') return std::nullopt;
    std::string_view digits = name.substr(start);
    // Drops the digits and their dash, so that the next call finds the number before them at the
    // end.
    name = name.substr(0, start - 1);
    return digits;
  };
  auto millis_digits = take_number();
  if (!millis_digits) return std::nullopt;
  // A time before 1970 has its own minus sign: "-{pid}--{millis}".
  const bool before_1970 = name.ends_with('-');
  if (before_1970) name.remove_suffix(1);
  auto pid_digits = take_number();
  if (!pid_digits) return std::nullopt;
  TempArchiveOrigin origin;
  // Zero and numbers beyond 32 bits are refused as process identifiers.
  if (!parse_whole_number(*pid_digits, origin.process_id) || origin.process_id == 0) return std::nullopt;
  if (!parse_whole_number(*millis_digits, origin.millis)) return std::nullopt;
  // The digits were read without a sign, so the value is not negative here and negating it cannot
  // overflow.
  if (before_1970) origin.millis = -origin.millis;
  return origin;
}

std::string submission_name(const std::filesystem::path& path) {
  auto name = final_component(path);
  return name ? decode_utf8_lossy(*name) : std::string("submission.zip");
}

std::string archived_bundle_name(const std::filesystem::path& bundle) {
  auto stem = file_stem(bundle);
  return (stem ? decode_utf8_lossy(*stem) : std::string("submission")) + ".zip";
}

// Drops characters rather than replacing them: "1.2 (34)" becomes "1.234". Slashes go too, so a
// version cannot add a directory to the archive's path.
std::string clean_version(std::string_view version) {
  std::string cleaned;
  for (char character : version) {
    const bool kept = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                      (character >= '0' && character <= '9') || character == '.' || character == '-' ||
                      character == '_';
    if (kept) cleaned += character;
  }
  return cleaned;
}

// "/Apps/Tool.app" with version "1.2" gives "/Apps/Tool-v1.2.zip"; without a version, or with one
// that cleans to nothing, "/Apps/Tool.zip".
std::optional<std::filesystem::path> distribution_archive_path(const std::filesystem::path& bundle,
                                                               const std::optional<std::string>& version) {
  auto parent = parent_directory(bundle);
  if (!parent) return std::nullopt;
  auto stem = file_stem(bundle);
  std::string base = stem ? decode_utf8_lossy(*stem) : std::string("output");
  if (version) {
    std::string cleaned = clean_version(*version);
    if (!cleaned.empty()) base += "-v" + cleaned;
  }
  std::filesystem::path archive = *parent / (base + ".zip");
  // A source itself called "Tool.zip", with no version, would be its own destination; it is
  // archived as "Tool-distribution.zip" instead.
  if (same_components(archive, bundle)) archive = *parent / (base + "-distribution.zip");
  return archive;
}

}  // namespace tollimerra::zip
