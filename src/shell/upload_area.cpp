/*
 * Receives files in pieces and keeps them on disk until they are discarded or the area is
 * destroyed. An upload goes through begin, then append in strict byte order, then finish, and
 * discard ends it at any point. The random identifier from begin is both the key in the map and
 * the name of the upload's folder. One mutex guards the map and the byte counts, and append also
 * holds it while writing.
 */
#include "shell/upload_area.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "platform/private_file.hpp"
#include "shell/serve_access.hpp"

namespace tollimerra {
namespace {

constexpr std::size_t longest_name = 200;
// Kept in lower case, because they are compared with the lowered file name.
constexpr std::array<std::string_view, 3> uploadable_extensions{".zip", ".dmg", ".pkg"};

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  // std::tolower is undefined for negative values other than EOF, so each character goes through
  // unsigned char.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return lowered;
}

// A random name nobody can guess, for the folders inside the area.
Result<std::string> random_name() {
  auto token = make_session_token();
  if (!token) return failure(token.error());
  return token->substr(0, 32);
}

}  // namespace

// The checks run in this order because front() needs a name that is not empty. "Setup.DMG" passes,
// as its lowered form ends in .dmg; ".zip" fails on its leading dot and "a/b.zip" on its slash.
std::optional<std::string> UploadArea::refusal_of_name(std::string_view name) {
  if (name.empty() || name.size() > longest_name) {
    return "The file name must have from 1 to " + std::to_string(longest_name) + " bytes";
  }
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return "The file name must not contain a folder part (/ or \\)";
  }
  if (name.front() == '.' || name.front() == '-') return "The file name must not begin with a dot or a hyphen";
  // Taken as unsigned, bytes from 0x80 up are not below 0x20, so names with UTF-8 letters pass.
  if (std::any_of(name.begin(), name.end(),
                  [](unsigned char character) { return character < 0x20 || character == 0x7f; })) {
    return "The file name must not contain control characters";
  }
  const std::string lowered = lower_case(name);
  const bool uploadable = std::any_of(uploadable_extensions.begin(), uploadable_extensions.end(),
                                      [&lowered](std::string_view extension) { return lowered.ends_with(extension); });
  if (!uploadable) {
    return "Only a .zip, .dmg or .pkg file can be sent from the browser (zip an .app first, or type its path)";
  }
  return std::nullopt;
}

Result<std::unique_ptr<UploadArea>> UploadArea::create(const std::filesystem::path& parent) {
  auto name = random_name();
  if (!name) return failure(name.error());
  std::filesystem::path root = parent / ("tollimerra-uploads-" + *name);
  if (auto made = create_private_directory(root); !made) {
    return failure("Cannot make the folder for uploads " + root.string() + ": ", made.error());
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<UploadArea>(new UploadArea(std::move(root)));
}

UploadArea::~UploadArea() {
  // The error_code overload reports a failed removal without throwing, as an exception must not
  // leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

Result<std::string> UploadArea::begin(std::string_view name, std::uint64_t size) {
  if (auto refusal = refusal_of_name(name)) return failure(ErrorKind::Refused, *refusal);
  // Exactly 4 GiB is still accepted. The shift by 30 turns bytes into GiB for the message:
  // 4294967296 >> 30 is 4.
  if (size > largest_file) {
    return failure(ErrorKind::TooLarge, "The file is larger than the " + std::to_string(largest_file >> 30) +
                                            " GiB that can be sent from the browser");
  }
  auto upload = random_name();
  if (!upload) return failure(upload.error());
  // A folder per upload, so that two files of the same name never meet.
  const std::filesystem::path folder = root_ / *upload;
  if (auto made = create_private_directory(folder); !made) return failure("Cannot receive the file: ", made.error());
  std::filesystem::path file = folder / std::string(name);
  auto created = create_private_file(file);
  // Any outcome but a newly created file counts as failure, and the folder just made is removed
  // again so that no unregistered folder stays behind.
  if (!created || *created != FileCreation::Created) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return failure(ErrorKind::FileSystem, "Cannot receive the file " + std::string(name));
  }
  // The lock covers only the insertion: until the identifier is in the map and returned, no other
  // call can reach this folder.
  std::lock_guard lock(mutex_);
  uploads_.emplace(*upload, Upload{.file = std::move(file), .declared = size});
  return *upload;
}

// With 10 bytes declared and 6 received, only offset 6 is accepted, with at most 4 bytes. The lock
// is held through the write, so two pieces cannot both pass the offset check for the same
// position.
Result<std::uint64_t> UploadArea::append(const std::string& upload, std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto found = uploads_.find(upload);
  if (found == uploads_.end()) return failure(ErrorKind::NotFound, "No such upload");
  Upload& entry = found->second;
  if (offset != entry.received) {
    return failure(ErrorKind::Refused, "The piece must start at byte " + std::to_string(entry.received));
  }
  // The subtraction cannot wrap below zero, because this check keeps received from ever passing
  // declared.
  if (bytes.size() > entry.declared - entry.received) {
    return failure(ErrorKind::TooLarge,
                   "The file is larger than the " + std::to_string(entry.declared) + " bytes declared for it");
  }
  std::ofstream file(entry.file, std::ios::binary | std::ios::app);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below sees a failed open, write or flush before
  // received is advanced.
  file.close();
  if (!file) return failure(ErrorKind::FileSystem, "Cannot write the received file");
  entry.received += bytes.size();
  return entry.received;
}

// The entry stays in the map and the file on disk, so the path remains usable until discard or the
// end of the area.
Result<std::filesystem::path> UploadArea::finish(const std::string& upload) {
  std::lock_guard lock(mutex_);
  auto found = uploads_.find(upload);
  if (found == uploads_.end()) return failure(ErrorKind::NotFound, "No such upload");
  const Upload& entry = found->second;
  if (entry.received != entry.declared) {
    return failure(ErrorKind::Refused, "The file is incomplete: " + std::to_string(entry.received) + " of " +
                                           std::to_string(entry.declared) + " bytes received");
  }
  return entry.file;
}

void UploadArea::discard(const std::string& upload) {
  std::lock_guard lock(mutex_);
  auto found = uploads_.find(upload);
  if (found == uploads_.end()) return;
  std::error_code ignored;
  // The parent path is this upload's own folder, not the root. It is read from the entry, so the
  // removal comes before the erase; whatever could not be removed is tried again by the
  // destructor.
  std::filesystem::remove_all(found->second.file.parent_path(), ignored);
  uploads_.erase(found);
}

}  // namespace tollimerra
