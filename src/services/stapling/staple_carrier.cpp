/*
 * Decides from an item's content whether a ticket can be stapled to it and, when not, explains
 * what to submit instead. A folder is judged by its Contents/Info.plist; a regular file is offered
 * to the disk image reader, then to the package reader, and the first that recognises the format
 * settles the answer. Only a file both turn away is examined as a zip archive, and that affects
 * the wording alone, since the call fails either way.
 */
#include "services/stapling/staple_carrier.hpp"

#include <string_view>
#include <system_error>

#include "platform/random_access_file.hpp"
#include "services/stapling/byte_source.hpp"
#include "services/stapling/udif.hpp"
#include "services/stapling/xar.hpp"

namespace tollimerra::stapling {
namespace {

constexpr std::string_view zip_signature = "PK\x03\x04";

// A reader that does not know the format answers Unsupported; any other
// answer, a damaged item's among them, means the format was recognised.
template <typename T>
bool recognised(const Result<T>& read) {
  return read || read.error().kind != ErrorKind::Unsupported;
}

bool starts_like_zip(const ByteSource& source) {
  // A file shorter than the four signature bytes is answered here, without a read.
  if (source.size() < zip_signature.size()) return false;
  auto head = source.read(0, zip_signature.size());
  return head && std::string_view(reinterpret_cast<const char*>(head->data()), head->size()) == zip_signature;
}

std::unexpected<Error> cannot_carry(const std::filesystem::path& path, std::string_view what) {
  return failure(ErrorKind::Unsupported,
                 path.string() + " " + std::string(what) +
                     ", which cannot carry a stapled ticket: only an application bundle (.app), a disk image (.dmg) "
                     "or an installer package (.pkg) can. Submit it without --staple, or submit and staple the .app "
                     "itself (then zip it again if you ship a zip archive).");
}

}  // namespace

Result<StapleCarrier> staple_carrier(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return failure(ErrorKind::FileSystem, path.string() + ": " + error.message());
  if (std::filesystem::is_directory(status)) {
    // An error here, such as a missing Info.plist, just makes the test false, and the folder is
    // refused as no bundle.
    if (std::filesystem::is_regular_file(path / "Contents" / "Info.plist", error)) return StapleCarrier::Bundle;
    return cannot_carry(path, "is a folder without Contents/Info.plist, not an application bundle");
  }
  if (!std::filesystem::is_regular_file(status)) return cannot_carry(path, "is not a regular file");
  auto file = RandomAccessFile::open(path);
  if (!file) return failure(path.string() + ": ", file.error());
  const FileSource source(**file);
  if (recognised(read_disk_image_layout(source))) return StapleCarrier::DiskImage;
  if (recognised(package_record_name(source))) return StapleCarrier::Package;
  // The extension also catches a .zip that starts with other bytes, as an empty archive does.
  if (starts_like_zip(source) || path.extension() == ".zip") return cannot_carry(path, "is a zip archive");
  return cannot_carry(path, "is neither a disk image nor an installer package");
}

}  // namespace tollimerra::stapling
