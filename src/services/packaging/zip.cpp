/*
 * Turns a path into the one file a submission uploads, and writes a versioned archive beside a
 * bundle for distribution. A directory to be submitted is zipped into a temporary file, and the
 * returned record carries that path so that cleanup_prepared_submission can remove it once the
 * work is over; any other path passes through. Both archiving routes run ditto when the
 * constructor found it and the built-in archiver otherwise, and reading the version chooses
 * between plutil and the property-list reader in the same way.
 */
#include "services/packaging/zip.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/utf8.hpp"
#include "platform/private_file.hpp"
#include "platform/system_error.hpp"
#include "services/packaging/zip_names.hpp"

namespace tollimerra::zip {
namespace {

constexpr std::string_view zip_bundle_prefix = "Failed to zip .app bundle: ";
// Two preparations of one bundle in the same millisecond would want the same
// name; the later one takes the next free millisecond. Past this many taken
// names something else is squatting on them, and we give up.
constexpr int temp_name_attempts = 100;
// In order of preference: the first key with a value that is not blank gives the version.
constexpr std::array<const char*, 2> version_keys = {"CFBundleShortVersionString", "CFBundleVersion"};

std::string with_prefix(std::string_view prefix, const std::string& reason) {
  std::string text(prefix);
  text += reason;
  return text;
}

// With --keepParent the bundle's own directory is the top entry of the archive, not just its
// contents.
std::vector<std::string> ditto_arguments(const std::filesystem::path& source, const std::filesystem::path& archive) {
  return {"-c", "-k", "--keepParent", safe_path_argument(source), safe_path_argument(archive)};
}

// For use where a failure is already being reported: an error from the removal is dropped so that
// it cannot replace the first one.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Blank text counts as no value, which lets the version readers go on to their next key.
std::optional<std::string> non_empty_trimmed(std::string_view text) {
  std::string decoded = decode_utf8_lossy(text);
  std::string_view trimmed = trim_unicode_whitespace(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<FileOrigin> temp_archive_file_origin(std::string_view name) {
  auto origin = temp_archive_origin(name);
  // A time the system clock cannot hold (about 292 years either side of
  // 1970) was never written by this program.
  constexpr std::int64_t representable_millis = 9'000'000'000'000'000;
  if (!origin || origin->millis > representable_millis || origin->millis < -representable_millis) return std::nullopt;
  return FileOrigin{.process_id = origin->process_id,
                    .made_at = std::chrono::system_clock::time_point(std::chrono::milliseconds(origin->millis))};
}

}  // namespace

std::string PreparedSubmission::file_name() const {
  return archived_name.empty() ? submission_name(path) : archived_name;
}

// tools_ is declared before the two flags and so is initialised first; they must look at tools_,
// as the parameter has been moved from by then.
Packager::Packager(PackagingTools tools)
    : tools_(std::move(tools)),
      ditto_found_(tools_.processes && tools_.processes->find("ditto")),
      plutil_found_(tools_.processes && tools_.processes->find("plutil")) {}

// The file exists, still empty, when its path is returned, so whatever archives into it has to
// accept an existing destination.
Result<std::filesystem::path> Packager::create_temp_archive_file(const std::filesystem::path& source) const {
  // The archive is made in a shared directory: it is created here, private
  // and exclusively, so that nothing placed there beforehand is written
  // through and no one else can read what goes into it.
  std::int64_t millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(tools_.wall_now().time_since_epoch()).count();
  // Starting at millisecond 5000, taken names lead to 5001, 5002 and so on up to 5099, after which
  // the call fails as "file exists".
  for (int attempt = 0; attempt < temp_name_attempts; ++attempt, ++millis) {
    std::filesystem::path candidate = tools_.temporary_directory / temp_archive_name(source, tools_.process_id, millis);
    auto created = create_private_file(candidate);
    // Only a taken name is worth another try; any other error ends the search at once.
    if (!created) return failure(created.error());
    if (*created == FileCreation::Created) return candidate;
  }
  return failure(system_error_text(EEXIST));
}

Result<PreparedSubmission> Packager::prepare_for_submission(const std::filesystem::path& path) const {
  if (tools_.process_running) {
    remove_files_of_ended_processes(tools_.temporary_directory, temp_archive_file_origin, tools_.process_running);
  }
  std::error_code error;
  // The error is left unread: is_directory answers false when the path cannot be examined, so a
  // missing file comes back unchanged and its failure shows where it is first opened.
  if (!std::filesystem::is_directory(path, error)) return PreparedSubmission{path, std::nullopt};

  // Made and registered in one step, so that an interruption never finds an
  // archive that nobody would remove.
  auto made = InterruptionCleanup::create_removed_on_interruption(tools_.interruption_cleanup,
                                                                  [&] { return create_temp_archive_file(path); });
  if (!made) return failure(made.error().kind, with_prefix(zip_bundle_prefix, made.error().text));
  const std::filesystem::path archive = made->first;
  // Held locally from here on, so the archive stays registered while it is being written; on
  // failure it is removed before the registration ends.
  auto removal_on_interruption = std::make_shared<const InterruptionCleanup::Registration>(std::move(made->second));

  // Optional rather than an empty string, because a tool can fail without writing anything to its
  // standard error.
  std::optional<std::string> reason;
  if (ditto_found_) {
    auto ditto = tools_.processes->run("ditto", ditto_arguments(path, archive));
    if (!ditto) {
      reason = ditto.error().text;
    } else if (!ditto->succeeded()) {
      reason = ditto->standard_error_text();
    }
  } else if (Status written = tools_.archiver->create_zip(path, archive, ZipDestination::Existing); !written) {
    reason = written.error().text;
  }
  if (reason) {
    // Nobody else knows this file exists, so nobody else would remove it.
    remove_quietly(archive);
    return failure(with_prefix(zip_bundle_prefix, *reason));
  }
  // The archive is given twice: as the file to send and as the file the clean-up may delete.
  return PreparedSubmission{archive, archive, archived_bundle_name(path), std::move(removal_on_interruption)};
}

// Can be called again for the same record, since an archive that has already gone counts as
// success.
Status cleanup_prepared_submission(const PreparedSubmission& prepared) {
  if (!prepared.temp_zip_path) return {};
  std::error_code error;
  std::filesystem::remove(*prepared.temp_zip_path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return failure("Failed to remove temporary zip: " + error.message());
  }
  return {};
}

Result<std::string> Packager::create_distribution_zip(const std::filesystem::path& bundle) const {
  // Checked before the version is read, so that no tool is started for a path that has no place
  // for an archive.
  if (!parent_directory(bundle)) return failure("Cannot determine parent directory");
  const auto archive_path = distribution_archive_path(bundle, bundle_version(bundle));
  if (!archive_path) return failure("Cannot determine parent directory");
  const std::filesystem::path& archive = *archive_path;

  if (ditto_found_) {
    auto ditto = tools_.processes->run("ditto", ditto_arguments(bundle, archive));
    if (!ditto) return failure("Failed to run ditto: ", ditto.error());
    if (!ditto->succeeded()) return failure("Failed to create zip: " + ditto->standard_error_text());
  } else if (Status written = tools_.archiver->create_zip(bundle, archive, ZipDestination::CreateOrOverwrite);
             !written) {
    return failure("Failed to create zip: ", written.error());
  }
  return path_text(archive);
}

// The extension is compared with its case: "Tool.app" is looked into, "Tool.APP" and a name
// without an extension are not.
std::optional<std::string> Packager::bundle_version(const std::filesystem::path& bundle) const {
  if (file_extension(bundle) != "app") return std::nullopt;
  const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(plist, error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  if (plutil_found_) return version_from_plutil(plist);
  return version_from_reader(plist);
}

std::optional<std::string> Packager::version_from_plutil(const std::filesystem::path& plist) const {
  for (const char* key : version_keys) {
    auto plutil = tools_.processes->run("plutil", {"-extract", key, "raw", "-o", "-", safe_path_argument(plist)});
    // A plutil that cannot be run ends the search, while one that ran and failed, as it does for
    // an absent key, moves on to the next key.
    if (!plutil) return std::nullopt;
    if (!plutil->succeeded()) continue;
    if (auto version = non_empty_trimmed(plutil->standard_output)) return version;
  }
  return std::nullopt;
}

std::optional<std::string> Packager::version_from_reader(const std::filesystem::path& plist) const {
  for (const char* key : version_keys) {
    auto value = tools_.plist_reader->read_text(plist, key);
    // Here a failed read of either kind only moves on to the next key.
    if (!value) continue;
    if (auto version = non_empty_trimmed(*value)) return version;
  }
  return std::nullopt;
}

}  // namespace tollimerra::zip
