/*
 * Writes notarization tickets into bundles, disk images and packages and checks the ones already
 * there. staple and validate both start with kind_of, then use the same helpers to get the record
 * names and the parts of the item, and ask the ticket service with those names. staple then builds
 * a complete new file through write_replacement; validate compares the stapled bytes with the
 * service's ticket. The signature and, for staple, the write permission are checked before fetch,
 * so an unsigned or read-only item is refused without a request.
 */
#include "services/stapling/stapler.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>

#include "platform/random_access_file.hpp"
#include "platform/replacement_file.hpp"
#include "services/stapling/bundle.hpp"
#include "services/stapling/code_signature.hpp"
#include "services/stapling/macho.hpp"
#include "services/stapling/udif.hpp"
#include "services/stapling/unsupported.hpp"
#include "services/stapling/xar.hpp"

namespace tollimerra::stapling {
namespace {

enum class ItemKind { Bundle, DiskImage, Package };

constexpr std::string_view ticket_magic = "s8ch";
// A bundle's staple is a file of its own, so it gets a fixed mode; a disk image or package keeps
// the mode it had.
constexpr std::uint32_t bundle_staple_mode = 0644;

// A reader that recognised its format answers something other than this
// failure, even when the item then turns out damaged or unsigned.
template <typename T>
bool is_unsupported(const Result<T>& read) {
  return !read && read.error().kind == ErrorKind::Unsupported;
}

// Any folder counts as a bundle here; bundle_record_names then fails if it finds no main
// executable in it. For a file, the disk image reader goes first, and an answer other than
// Unsupported, even an error, settles the kind, so the later steps can report that damage.
Result<ItemKind> kind_of(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return failure(path.string() + ": " + error.message());
  if (std::filesystem::is_directory(status)) return ItemKind::Bundle;
  if (!std::filesystem::is_regular_file(status)) return failure(unsupported_file_type());
  auto file = RandomAccessFile::open(path);
  if (!file) return failure(file.error());
  const FileSource source(**file);
  if (!is_unsupported(read_disk_image_layout(source))) return ItemKind::DiskImage;
  if (!is_unsupported(package_record_name(source))) return ItemKind::Package;
  return failure(unsupported_file_type());
}

// A file or folder that nobody may write to is one the user wants left as it
// is, even where the process could replace it (a process of the superuser).
Status refuse_read_only(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::error_code error;
  const auto permissions = std::filesystem::status(path, error).permissions();
  if (error) return failure(path.string() + ": " + error.message());
  // One write bit of any class is enough to go on: mode 0444 is refused, 0464 is not.
  if ((permissions & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none) {
    return failure(path.string() + " is read-only");
  }
  return {};
}

bool is_ticket(const Bytes& bytes) {
  // The size test keeps std::equal from reading past a buffer of fewer than 4 bytes.
  return bytes.size() >= ticket_magic.size() && std::equal(ticket_magic.begin(), ticket_magic.end(), bytes.begin());
}

Status matches(const Bytes& stapled, const FoundTicket& current) {
  if (stapled != current.ticket)
    return failure("stapled ticket differs from the ticket for record " + current.record_name);
  return {};
}

// Creates the replacement, lets `fill` write the whole content and commits only if that succeeded,
// so a failed copy or append leaves `target` as it was.
Status write_replacement(const std::filesystem::path& target, std::uint32_t mode,
                         const std::function<Status(ReplacementFile&)>& fill) {
  auto replacement = ReplacementFile::create(target);
  if (!replacement) return failure("cannot write " + target.string() + ": ", replacement.error());
  if (auto filled = fill(**replacement); !filled)
    return failure("cannot write " + target.string() + ": ", filled.error());
  if (auto committed = (*replacement)->commit(mode); !committed) return failure("cannot write ", committed.error());
  return {};
}

// The parts of a signed disk image that stapling reads and rewrites.
struct DiskImage {
  // Kept open so that staple copies from the very file whose layout and signature were read.
  std::unique_ptr<RandomAccessFile> file;
  DiskImageLayout layout;
  std::vector<SignatureBlob> blobs;
  std::string record_name;
};

Result<DiskImage> open_disk_image(const std::filesystem::path& path) {
  auto file = RandomAccessFile::open(path);
  if (!file) return failure(file.error());
  const FileSource source(**file);
  auto layout = read_disk_image_layout(source);
  if (!layout) return failure(layout.error());
  auto signature = source.read(layout->signature_offset, layout->signature_length);
  if (!signature) return failure("damaged disk image");
  auto blobs = parse_super_blob(*signature);
  if (!blobs) return failure(blobs.error());
  auto name = code_directory_record_name(*blobs);
  if (!name) return failure(name.error());
  return DiskImage{std::move(*file), std::move(*layout), std::move(*blobs), std::move(*name)};
}

struct Package {
  std::unique_ptr<RandomAccessFile> file;
  std::string record_name;
  // Empty when the package carries no staple, which is no error in itself: staple then appends
  // one, validate answers "no staple".
  std::optional<PackageStaple> staple;
};

Result<Package> open_package(const std::filesystem::path& path) {
  auto file = RandomAccessFile::open(path);
  if (!file) return failure(file.error());
  const FileSource source(**file);
  auto name = package_record_name(source);
  if (!name) return failure(name.error());
  auto staple = read_package_staple(source);
  if (!staple) return failure(staple.error());
  return Package{std::move(*file), std::move(*name), std::move(*staple)};
}

// One name per architecture of the main executable. fetch settles for the first of them that has a
// ticket.
Result<std::vector<std::string>> bundle_record_names(const std::filesystem::path& bundle, const PlistReader& plists) {
  auto executable = main_executable(bundle, plists);
  if (!executable) return failure(executable.error());
  auto file = RandomAccessFile::open(*executable);
  if (!file) return failure(file.error());
  return macho_record_names(FileSource(**file));
}

}  // namespace

Status BuiltInStapler::staple(const std::filesystem::path& path) const {
  auto kind = kind_of(path);
  if (!kind) return failure(kind.error());
  switch (*kind) {
    case ItemKind::Bundle: {
      auto names = bundle_record_names(path, *plists_);
      if (!names) return failure(names.error());
      // The check is on the folder, because the staple is put in it and may not exist yet.
      if (auto writable = refuse_read_only(path / "Contents"); !writable) return writable;
      auto ticket = tickets_.fetch(*names);
      if (!ticket) return failure(ticket.error());
      const auto target = bundle_staple_path(path);
      std::error_code error;
      // symlink_status does not follow a link, so a link to a folder is not taken for one. A
      // target that does not exist yet is no folder either, and the first staple goes ahead.
      if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error))) {
        return failure("Contents/CodeResources is a folder");
      }
      return write_replacement(target, bundle_staple_mode,
                               [&](ReplacementFile& file) { return file.append(ticket->ticket); });
    }
    case ItemKind::DiskImage: {
      auto image = open_disk_image(path);
      if (!image) return failure(image.error());
      if (auto writable = refuse_read_only(path); !writable) return writable;
      auto ticket = tickets_.fetch({image->record_name});
      if (!ticket) return failure(ticket.error());
      std::vector<SignatureBlob> blobs = image->blobs;
      // Only the ticket slot changes; the code directories stay as they are, so the record name
      // does too and the image can be stapled again. An earlier ticket goes first, or the slot
      // would appear twice.
      std::erase_if(blobs, [](const SignatureBlob& blob) { return blob.type == ticket_slot; });
      blobs.push_back({ticket_slot, wrap_blob(ticket->ticket)});
      const Bytes signature = build_super_blob(std::move(blobs));
      // The trailer records the signature's length, so it is rebuilt for the new one. With
      // signature_offset 1000 and 700 bytes of signature, it lands at 1700, right behind them.
      const Bytes trailer = trailer_with_signature_length(image->layout, signature.size());
      return write_replacement(path, image->file->mode(), [&](ReplacementFile& file) -> Status {
        if (auto copied = file.append_from(*image->file, 0, image->layout.signature_offset); !copied) return copied;
        if (auto written = file.append(signature); !written) return written;
        return file.append(trailer);
      });
    }
    case ItemKind::Package: {
      auto package = open_package(path);
      if (!package) return failure(package.error());
      if (auto writable = refuse_read_only(path); !writable) return writable;
      auto ticket = tickets_.fetch({package->record_name});
      if (!ticket) return failure(ticket.error());
      // Copying stops where an earlier staple began, so stapling twice does not stack two
      // suffixes. A package without a staple is copied to its end.
      const std::uint64_t content_end = package->staple ? package->staple->content_end : package->file->size();
      return write_replacement(path, package->file->mode(), [&](ReplacementFile& file) -> Status {
        if (auto copied = file.append_from(*package->file, 0, content_end); !copied) return copied;
        return file.append(package_staple_suffix(ticket->ticket));
      });
    }
  }
  return failure(unsupported_file_type());
}

Status BuiltInStapler::validate(const std::filesystem::path& path) const {
  auto kind = kind_of(path);
  if (!kind) return failure(kind.error());
  std::vector<std::string> names;
  Bytes stapled;
  switch (*kind) {
    case ItemKind::Bundle: {
      auto found = bundle_record_names(path, *plists_);
      if (!found) return failure(found.error());
      names = std::move(*found);
      const auto target = bundle_staple_path(path);
      std::error_code error;
      // A link does not count as a staple, even one to a regular file: symlink_status reports the
      // link itself.
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error))) {
        return failure("no staple");
      }
      auto file = RandomAccessFile::open(target);
      if (!file) return failure(file.error());
      auto bytes = (*file)->read(0, (*file)->size());
      if (!bytes) return failure(bytes.error());
      stapled = std::move(*bytes);
      break;
    }
    case ItemKind::DiskImage: {
      auto image = open_disk_image(path);
      if (!image) return failure(image.error());
      names = {image->record_name};
      // Also empty when the slot holds a blob that is no well-formed wrapper, so such an image is
      // reported as having no staple.
      auto payload = wrapped_payload(image->blobs, ticket_slot);
      if (!payload) return failure("no staple");
      stapled = std::move(*payload);
      break;
    }
    case ItemKind::Package: {
      auto package = open_package(path);
      if (!package) return failure(package.error());
      names = {package->record_name};
      if (!package->staple) return failure("no staple");
      // Written by an earlier release: macOS does not find that ticket, and
      // stapling again replaces it.
      if (package->staple->layout == StapleLayout::Earlier) return failure("staple in an outdated layout");
      stapled = std::move(package->staple->ticket);
      break;
    }
  }
  // Checked before the request: a staple without the ticket magic is an error of the item whatever
  // the service would answer.
  if (!is_ticket(stapled)) return failure("damaged staple");
  auto ticket = tickets_.fetch(names);
  if (!ticket) return failure(ticket.error());
  return matches(stapled, *ticket);
}

std::shared_ptr<const BuiltInStapler> built_in_stapler_unless_xcrun(const ProcessRunner& processes,
                                                                    const Endpoints& endpoints,
                                                                    HttpClientFactory make_client,
                                                                    std::shared_ptr<PlistReader> plists) {
  if (processes.find("xcrun")) return nullptr;
  // The time-out is not set here and keeps the default of TicketServiceSettings.
  TicketService tickets(std::move(make_client),
                        TicketServiceSettings{.base_url = endpoints.ticket_base_url, .ca_file = endpoints.ca_file});
  return std::make_shared<const BuiltInStapler>(std::move(tickets), std::move(plists));
}

}  // namespace tollimerra::stapling
