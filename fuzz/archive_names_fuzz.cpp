// The names derived from paths for archives and submissions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "services/packaging/zip_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra;
  // The input is the path, then the byte 0x1f, then the version: "a/b.app", 0x1f, "1.2" gives the
  // path a/b.app and the version 1.2. Without a separator the version is empty, and
  // distribution_archive_path then gets no version at all.
  fuzz::FieldReader fields(data, size);
  const std::filesystem::path path(std::string(fields.next()));
  const std::string version(fields.next());
  (void)zip::final_component(path);
  (void)zip::file_stem(path);
  (void)zip::file_extension(path);
  (void)zip::parent_directory(path);
  (void)zip::same_components(path, path.lexically_normal());
  (void)zip::path_text(path);
  const std::string archive = zip::temp_archive_name(path, 4242, 1'700'000'000'000);
  // The temporary archive's name is one component: it never leaves its folder.
  if (archive.find('/') != std::string::npos) __builtin_trap();
  (void)zip::submission_name(path);
  const std::string cleaned = zip::clean_version(version);
  // An empty result passes, since the search then finds nothing; a single byte outside this set,
  // such as a slash or a space, stops the run.
  if (cleaned.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_") !=
      std::string::npos) {
    __builtin_trap();
  }
  (void)zip::distribution_archive_path(path, version.empty() ? std::nullopt : std::optional<std::string>(version));
  return 0;
}
