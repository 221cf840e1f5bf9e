/*
 * Gives one Mach-O image a new embedded signature in two steps. plan_slice settles each offset and
 * size and edits the load commands; write_signed_slice then copies the image, hashes its pages,
 * has the signer sign the code directory and appends the finished super blob. Sizes come first
 * because the load commands name the signature's offset and size and are themselves among the
 * hashed bytes, so the space for a CMS signature of still unknown length is reserved up front.
 * Both steps need the same request, since the code directory is sized from it in the first and
 * built from it in the second.
 */
#include "services/signing/slice_signer.hpp"

#include <algorithm>
#include <future>

#include "services/signing/code_directory.hpp"
#include "services/signing/code_pages.hpp"
#include "services/signing/designated_requirement.hpp"
#include "services/stapling/byte_source.hpp"
#include "services/stapling/code_signature.hpp"

namespace tollimerra::signing {
namespace {

using stapling::store_little_endian_32;
using stapling::store_little_endian_64;

// The CMS signature signs the code directory, so its slot has no hash there.
constexpr std::uint32_t cms_slot = 0x10000;
// Magic, total length and blob count, 32 bits each.
constexpr std::size_t super_blob_header_size = 12;
// A blob's slot number and its offset, 32 bits each.
constexpr std::size_t index_entry_size = 8;
constexpr std::size_t blob_wrapper_header_size = 8;
constexpr std::uint64_t signature_alignment = 16;
// The notary service refuses code built with an SDK older than this.
constexpr std::uint32_t oldest_notarizable_sdk = 0x000a0900;
// The old signature is read only to keep its entitlements; one larger than
// this is not a signature any signer made.
constexpr std::uint64_t largest_carried_signature = std::uint64_t{16} * 1024 * 1024;
// LC_CODE_SIGNATURE holds its offset in 32 bits, in 64-bit images too.
constexpr std::uint64_t largest_32_bit_offset = 0xffffffffU;

// Rounds up by integer division: 100 to a multiple of 16 is 115 / 16 * 16 = 112, and 112 stays
// 112. The multiple must not be zero.
std::uint64_t round_up(std::uint64_t value, std::uint64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Copies without checking the length, so plan_slice runs check_supplied_hash on both supplied
// hashes first.
crypto::Sha256Digest digest_of(const Bytes& hash) {
  crypto::Sha256Digest digest{};
  std::copy(hash.begin(), hash.end(), digest.begin());
  return digest;
}

Result<std::optional<Bytes>> entitlements_to_sign(const RandomAccessFile& file, const SliceLayout& layout,
                                                  const MachOSigningRequest& request) {
  // Presence decides, not content: an empty value that is present still takes the place of the old
  // entitlements.
  if (request.entitlements_xml) return request.entitlements_xml;
  if (!layout.signature_command || layout.signature_size > largest_carried_signature) return std::nullopt;
  // The signature's offset counts from the start of the image, hence the image's own offset in the
  // file is added. Unlike a parse error, a read error ends the plan.
  const Bytes old_signature = TRY(file.read(layout.offset + layout.signature_offset, layout.signature_size));
  // A damaged old signature is replaced all the same; it just has no
  // entitlements to keep.
  auto blobs = stapling::parse_super_blob(old_signature);
  if (!blobs) return std::nullopt;
  return carried_xml_entitlements(*blobs);
}

Status check_supplied_hash(const std::optional<Bytes>& hash, const char* what) {
  if (hash && hash->size() != sha256_size) {
    return failure(ErrorKind::Usage, std::string("the ") + what + " hash is not a SHA-256 digest");
  }
  return {};
}

std::optional<std::string> sdk_warning(const SliceLayout& layout) {
  const std::string architecture = architecture_name(layout.cpu_type, layout.cpu_subtype);
  if (!layout.sdk_version) {
    return architecture +
           ": the image names no SDK version; the notary service requires code built with the "
           "macOS 10.9 SDK or later";
  }
  // Versions are packed with the major number above the minor one, so a plain integer comparison
  // orders them: 10.8 is 0x000a0800, below the limit.
  if (*layout.sdk_version < oldest_notarizable_sdk) {
    return architecture + ": built with the macOS " + version_text(*layout.sdk_version) +
           " SDK; the notary service requires the 10.9 SDK or later";
  }
  return std::nullopt;
}

// Points LC_CODE_SIGNATURE at the new signature, adding the command when
// the image has none, and grows __LINKEDIT to end with it.
Status edit_commands(SlicePlan& plan) {
  const SliceLayout& layout = plan.layout;
  Bytes& commands = plan.header_and_commands;
  if (layout.signature_command) {
    // The offset and size fields follow the command's type and length. The command is reused, so
    // the header's count and total size stay as they are.
    store_little_endian_32(commands, *layout.signature_command + 8, static_cast<std::uint32_t>(plan.signature_offset));
    store_little_endian_32(commands, *layout.signature_command + 12, static_cast<std::uint32_t>(plan.signature_size));
  } else {
    // The new command may only use the padding before the first content. If that content begins at
    // 4096, commands ending at 4080 just fit, while commands ending at 4084 would overwrite 4
    // bytes of it.
    if (commands.size() + code_signature_command_size > layout.first_content_offset) {
      return failure(ErrorKind::Malformed,
                     architecture_name(layout.cpu_type, layout.cpu_subtype) +
                         ": no room for the LC_CODE_SIGNATURE load command: it needs 16 free bytes after the load "
                         "commands; link again with more header padding (-headerpad)");
    }
    for (const std::uint32_t value :
         {code_signature_command, code_signature_command_size, static_cast<std::uint32_t>(plan.signature_offset),
          static_cast<std::uint32_t>(plan.signature_size)}) {
      stapling::append_little_endian_32(commands, value);
    }
    // Bytes 16 and 20 of the header hold the number of load commands and their total size, in
    // 32-bit and 64-bit images alike. Without this update a loader would not see the appended
    // command.
    store_little_endian_32(commands, 16, stapling::little_endian_32(commands, 16).value_or(0) + 1);
    store_little_endian_32(commands, 20,
                           stapling::little_endian_32(commands, 20).value_or(0) + code_signature_command_size);
  }
  const std::uint64_t file_size = plan.signed_size() - layout.linkedit_file_offset;
  // The segment's memory size never shrinks and must cover its file size. With 16384-byte pages,
  // an old memory size of 16384 and a new file size of 19232 give 32768.
  const std::uint64_t memory_size =
      round_up(std::max(layout.linkedit_memory_size, file_size), segment_page_size(layout.cpu_type));
  const std::size_t at = layout.linkedit_command;
  if (layout.wide) {
    store_little_endian_64(commands, at + 32, memory_size);
    store_little_endian_64(commands, at + 48, file_size);
  } else {
    // This covers the file size as well, since the memory size is at least as large.
    if (memory_size > largest_32_bit_offset) return failure(ErrorKind::Unsupported, "image too large to sign");
    store_little_endian_32(commands, at + 28, static_cast<std::uint32_t>(memory_size));
    store_little_endian_32(commands, at + 36, static_cast<std::uint32_t>(file_size));
  }
  return {};
}

}  // namespace

// Writes nothing; `file` is read only for the old entitlements. `reserved_size` is the room kept
// for the CMS signature, and write_signed_slice fails if the signature turns out larger.
Result<SlicePlan> plan_slice(const RandomAccessFile& file, SliceLayout layout, const MachOSigningRequest& request,
                             std::size_t reserved_size) {
  TRY(check_supplied_hash(request.info_plist_hash, "Info.plist"));
  TRY(check_supplied_hash(request.code_resources_hash, "CodeResources"));
  SlicePlan plan;
  if (layout.signature_command) {
    // The new signature takes the old one's place; what follows it was the
    // old signature's padding.
    if (layout.signature_offset < layout.linkedit_file_offset) {
      return failure(ErrorKind::Malformed, "the Mach-O image's signature lies outside its __LINKEDIT segment");
    }
    plan.kept_end = layout.signature_offset;
  } else {
    plan.kept_end = layout.linkedit_file_offset + layout.linkedit_file_size;
    // The copy stops at `kept_end`, so bytes after __LINKEDIT would be lost from the signed image.
    if (plan.kept_end != layout.size) {
      return failure(ErrorKind::Malformed, "the Mach-O image has bytes after its __LINKEDIT segment");
    }
  }
  // A `kept_end` of 50001 puts the signature at 50016, after 15 zeros.
  plan.signature_offset = round_up(plan.kept_end, signature_alignment);
  if (plan.signature_offset > largest_32_bit_offset) return failure(ErrorKind::Unsupported, "image too large to sign");
  // write_signed_slice subtracts the size of the edited commands from `kept_end`; this keeps that
  // unsigned difference from wrapping. An added command is counted here because it is not yet in
  // the layout's bytes.
  if (plan.kept_end <
      layout.header_and_commands.size() + (layout.signature_command ? 0 : code_signature_command_size)) {
    return failure(ErrorKind::Malformed, "damaged Mach-O file: its load commands overlap its signature");
  }

  const auto entitlements_xml = TRY(entitlements_to_sign(file, layout, request));
  const DerEntitlements der =
      layout.file_type == executable_file_type ? DerEntitlements::Include : DerEntitlements::Omit;
  if (entitlements_xml) plan.entitlements = TRY(entitlement_blobs(*entitlements_xml, der));
  plan.requirements = developer_id_requirements(request.identifier, request.team_id);

  // This entry is set for every image, so the map is not empty when its highest slot is read
  // below.
  plan.special_hashes[requirements_special_slot] = crypto::sha256(plan.requirements);
  if (request.info_plist_hash) plan.special_hashes[info_plist_special_slot] = digest_of(*request.info_plist_hash);
  if (request.code_resources_hash) {
    plan.special_hashes[code_resources_special_slot] = digest_of(*request.code_resources_hash);
  }
  std::size_t blob_count = 3;  // the code directory, the requirements and the CMS signature
  std::size_t blobs_size = plan.requirements.size() + blob_wrapper_header_size + reserved_size;
  if (plan.entitlements) {
    plan.special_hashes[xml_entitlements_special_slot] = crypto::sha256(plan.entitlements->xml_blob);
    ++blob_count;
    blobs_size += plan.entitlements->xml_blob.size();
    if (plan.entitlements->der_blob) {
      plan.special_hashes[der_entitlements_special_slot] = crypto::sha256(*plan.entitlements->der_blob);
      ++blob_count;
      blobs_size += plan.entitlements->der_blob->size();
    }
  }
  // The last page may be partial: with 4096-byte pages, 50016 bytes take 13 slots.
  const std::uint64_t code_slot_count = round_up(plan.signature_offset, code_page_size) / code_page_size;
  // Special hashes are placed by slot number, so the highest slot sizes their table, not the
  // number of entries: slots 2 and 7 alone still need room for seven.
  blobs_size += code_directory_size(request.identifier.size(), request.team_id.size(),
                                    plan.special_hashes.rbegin()->first, code_slot_count);
  // Three blobs need 12 + 3 * 8 = 36 bytes of header and index; with 9000 bytes of blobs that
  // makes 9036, rounded up to 9040.
  plan.signature_size =
      round_up(super_blob_header_size + blob_count * index_entry_size + blobs_size, signature_alignment);

  plan.header_and_commands = layout.header_and_commands;
  plan.layout = std::move(layout);
  // Reads the layout, the commands and the signature's offset and size from the plan, so all of
  // them must be set by now.
  TRY(edit_commands(plan));
  if (auto warning = sdk_warning(plan.layout)) plan.warnings.push_back(std::move(*warning));
  return plan;
}

// Appends signed_size() bytes on success. A failure can leave part of the image in `output`.
Status write_signed_slice(const RandomAccessFile& file, const SlicePlan& plan, const MachOSigningRequest& request,
                          CodeDirectorySigner& signer, ReplacementFile& output) {
  const SliceLayout& layout = plan.layout;
  // Describes to the hasher the same bytes that are copied below: edited commands, kept bytes,
  // then zeros up to the code limit. If the two differed, the page hashes would not match the
  // file.
  const CodeBytes code{.head = plan.header_and_commands,
                       .file = &file,
                       .image_offset = layout.offset,
                       .kept_end = plan.kept_end,
                       .code_limit = plan.signature_offset};
  // The pages are hashed from the original on other threads while this
  // one copies the image into the new file.
  auto hashing = std::async(std::launch::async, [&code] { return hash_code_pages(code, code_page_size); });
  const std::uint64_t head_size = plan.header_and_commands.size();
  // The lambda catches a failed append, so that the hashing result is still collected before the
  // function returns.
  const Status copied = [&]() -> Status {
    TRY(output.append(plan.header_and_commands));
    TRY(output.append_from(file, layout.offset + head_size, plan.kept_end - head_size));
    return output.append(Bytes(plan.signature_offset - plan.kept_end, 0));
  }();
  auto code_hashes = hashing.get();
  TRY(copied);

  CodeDirectoryFields fields;
  fields.identifier = request.identifier;
  fields.team_id = request.team_id;
  fields.code_limit = plan.signature_offset;
  fields.code_hashes = TRY(std::move(code_hashes));
  fields.special_hashes = plan.special_hashes;
  fields.executable_segment_base = layout.text_file_offset;
  fields.executable_segment_limit = layout.text_file_size;
  fields.executable_segment_flags = layout.file_type == executable_file_type ? main_binary_segment_flag : 0;
  fields.runtime_version = layout.sdk_version.value_or(0);
  const Bytes code_directory = build_code_directory(fields);

  // The signature covers these exact bytes, so the code directory must not change from here on.
  const Bytes cms = TRY(signer.sign(code_directory));
  if (cms.size() > signer.reserved_size()) {
    return failure("the CMS signature is larger than the space reserved for it");
  }
  // The requirements and entitlements must be the plan's own blobs, because their hashes are
  // already in the signed code directory.
  std::vector<stapling::SignatureBlob> blobs{{stapling::code_directory_slot, code_directory},
                                             {requirements_slot, plan.requirements},
                                             {cms_slot, stapling::wrap_blob(cms)}};
  if (plan.entitlements) {
    blobs.push_back({xml_entitlements_slot, plan.entitlements->xml_blob});
    if (plan.entitlements->der_blob) blobs.push_back({der_entitlements_slot, *plan.entitlements->der_blob});
  }
  Bytes signature = stapling::build_super_blob(std::move(blobs));
  // Must come before the resize, which would silently cut off the end of a longer signature.
  if (signature.size() > plan.signature_size) return failure("the signature outgrew the space planned for it");
  // Zeros fill the space the CMS signature did not use.
  signature.resize(plan.signature_size, 0);
  return output.append(signature);
}

}  // namespace tollimerra::signing
