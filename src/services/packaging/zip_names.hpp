#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tollimerra::zip {

// A path's final component: its last name, ignoring trailing separators and
// "." components. Nothing for an empty path, a root, or a path ending in "..".
[[nodiscard]] std::optional<std::string> final_component(const std::filesystem::path& path);

// The final component without its last extension: the last dot starts the
// extension unless it is the name's first character ("My App.app" gives
// "My App", "archive.tar.gz" gives "archive.tar", ".hidden" stays).
[[nodiscard]] std::optional<std::string> file_stem(const std::filesystem::path& path);

// What follows that last dot; nothing when the name has no extension.
[[nodiscard]] std::optional<std::string> file_extension(const std::filesystem::path& path);

// The path's parent; nothing for an empty path or a root. The parent of a
// bare name is the empty path (the working directory).
[[nodiscard]] std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path);

// Whether two paths name the same components (so "a/b" and "a/b/" agree).
[[nodiscard]] bool same_components(const std::filesystem::path& left, const std::filesystem::path& right);

// A path as UTF-8 text, ill-formed bytes replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{stem}-{pid}-{millis}.zip", the stem being "submission" when the path has
// no final component.
[[nodiscard]] std::string temp_archive_name(const std::filesystem::path& source, std::uint32_t process_id,
                                            std::int64_t millis);

// What a name of that form (a stem of any text, then "-{pid}-{millis}.zip")
// says about the archive: which process made it and when. Nothing for any
// other name, or a pid of 0.
struct TempArchiveOrigin {
  std::uint32_t process_id = 0;
  std::int64_t millis = 0;
  bool operator==(const TempArchiveOrigin&) const = default;
};
[[nodiscard]] std::optional<TempArchiveOrigin> temp_archive_origin(std::string_view name);

// The name a submission goes by: the final component, or "submission.zip".
[[nodiscard]] std::string submission_name(const std::filesystem::path& path);

// The name an archived bundle goes by: the bundle's stem with ".zip" ("My
// App.app" gives "My App.zip"), or "submission.zip". The temporary archive
// keeps its own unique name on disk; this is what the account's history shows.
[[nodiscard]] std::string archived_bundle_name(const std::filesystem::path& bundle);

// A version reduced to ASCII letters, digits, '.', '-' and '_'.
[[nodiscard]] std::string clean_version(std::string_view version);

// Where the distribution archive of `bundle` goes: beside it, named
// "{stem}{suffix}.zip" with suffix "-v" + the cleaned version (when that is
// not empty), or "{stem}{suffix}-distribution.zip" when the first name would
// be the bundle itself. Nothing when the bundle has no parent.
[[nodiscard]] std::optional<std::filesystem::path> distribution_archive_path(const std::filesystem::path& bundle,
                                                                             const std::optional<std::string>& version);

}  // namespace tollimerra::zip
