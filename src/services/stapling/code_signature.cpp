/*
 * Takes an embedded code signature apart into typed blobs and puts such blobs together again. A
 * super blob is a header, an index of types and offsets, and then the blobs, with all integers
 * big-endian. From the parsed blobs the code picks the strongest code directory, whose digest
 * names the notarization record, and it can wrap a payload in a blob or take it out of its slot.
 */
#include "services/stapling/code_signature.hpp"

#include <algorithm>
#include <array>

#include "services/stapling/record_name.hpp"

namespace tollimerra::stapling {
namespace {

constexpr std::size_t blob_header_size = 8;
constexpr std::size_t super_blob_header_size = 12;
constexpr std::size_t index_entry_size = 8;
// Offset of the hash type byte inside a code directory.
constexpr std::size_t code_directory_hash_type_offset = 37;

// Stronger first.
constexpr std::array strength_order{HashType::Sha384, HashType::Sha256, HashType::Sha256Truncated, HashType::Sha1};

bool is_code_directory_slot(std::uint32_t type) {
  return type == code_directory_slot || (type >= first_alternate_slot && type <= last_alternate_slot);
}

}  // namespace

Result<std::vector<SignatureBlob>> parse_super_blob(ByteView super_blob) {
  // A view too short for the magic yields nothing, which compares unequal and so fails here too.
  if (big_endian_32(super_blob, 0) != super_blob_magic) return failure("damaged code signature");
  const auto length = big_endian_32(super_blob, 4);
  const auto count = big_endian_32(super_blob, 8);
  if (!length || !count || *length > super_blob.size() || *length < super_blob_header_size) {
    return failure("damaged code signature");
  }
  // Bytes after the declared length are ignored, and all later offsets are checked against this
  // shorter view.
  const ByteView whole = super_blob.first(*length);
  // Dividing the space avoids multiplying an untested count. A length of 40 leaves 28 bytes after
  // the header, room for three entries. The check also lets the index reads below be dereferenced
  // directly.
  if ((whole.size() - super_blob_header_size) / index_entry_size < *count) return failure("damaged code signature");
  std::vector<SignatureBlob> blobs;
  for (std::uint32_t entry = 0; entry < *count; ++entry) {
    const std::size_t at = super_blob_header_size + entry * index_entry_size;
    const std::uint32_t type = *big_endian_32(whole, at);
    const std::uint32_t offset = *big_endian_32(whole, at + 4);
    // A blob's own length follows its magic and includes the eight-byte header, hence the minimum
    // below.
    const auto blob_length = big_endian_32(whole, static_cast<std::size_t>(offset) + 4);
    if (!blob_length || *blob_length < blob_header_size || offset > whole.size() ||
        *blob_length > whole.size() - offset) {
      return failure("damaged code signature");
    }
    const auto bytes = whole.subspan(offset, *blob_length);
    blobs.push_back({type, Bytes(bytes.begin(), bytes.end())});
  }
  return blobs;
}

Bytes build_super_blob(std::vector<SignatureBlob> blobs) {
  // The index is written in ascending type order; blobs of equal type keep the order they came in.
  std::ranges::stable_sort(blobs, {}, &SignatureBlob::type);
  std::size_t total = super_blob_header_size + blobs.size() * index_entry_size;
  for (const auto& blob : blobs) total += blob.bytes.size();
  Bytes result;
  result.reserve(total);
  append_big_endian_32(result, super_blob_magic);
  append_big_endian_32(result, static_cast<std::uint32_t>(total));
  append_big_endian_32(result, static_cast<std::uint32_t>(blobs.size()));
  // Offsets count from the start of the super blob. Blobs of 100 and 50 bytes have a 28-byte
  // header and index before them, so they lie at 28 and 128, and the total is 178. The data must
  // be appended in the same order as the index.
  std::size_t offset = super_blob_header_size + blobs.size() * index_entry_size;
  for (const auto& blob : blobs) {
    append_big_endian_32(result, blob.type);
    append_big_endian_32(result, static_cast<std::uint32_t>(offset));
    offset += blob.bytes.size();
  }
  for (const auto& blob : blobs) result.insert(result.end(), blob.bytes.begin(), blob.bytes.end());
  return result;
}

Result<std::string> code_directory_record_name(const std::vector<SignatureBlob>& blobs) {
  const SignatureBlob* strongest = nullptr;
  // One past the last rank stands for none found, so any known hash type beats it.
  std::size_t strongest_rank = strength_order.size();
  for (const auto& blob : blobs) {
    if (!is_code_directory_slot(blob.type) || big_endian_32(blob.bytes, 0) != code_directory_magic) continue;
    // One truncated code directory fails the whole lookup, even when another was already chosen.
    if (blob.bytes.size() <= code_directory_hash_type_offset) return failure("damaged code directory");
    const auto type = static_cast<HashType>(blob.bytes[code_directory_hash_type_offset]);
    const auto rank = static_cast<std::size_t>(std::ranges::find(strength_order, type) - strength_order.begin());
    if (rank == strength_order.size()) continue;  // a hash type this reader does not know
    // The strict comparison keeps the first of several directories with the same hash type.
    if (rank < strongest_rank) {
      strongest = &blob;
      strongest_rank = rank;
    }
  }
  if (strongest == nullptr) return failure("not signed");
  const HashType type = strength_order.at(strongest_rank);
  // The digest covers the whole blob, header included, and uses the directory's own hash type.
  return record_name(type, digest(type, strongest->bytes));
}

Bytes wrap_blob(ByteView payload) {
  Bytes result;
  result.reserve(blob_header_size + payload.size());
  append_big_endian_32(result, blob_wrapper_magic);
  append_big_endian_32(result, static_cast<std::uint32_t>(blob_header_size + payload.size()));
  result.insert(result.end(), payload.begin(), payload.end());
  return result;
}

// Looks only at the first blob in the slot. A blob that is just a header gives an empty payload,
// not nothing. Skipping the header relies on blobs of at least eight bytes, which parse_super_blob
// and wrap_blob ensure.
std::optional<Bytes> wrapped_payload(const std::vector<SignatureBlob>& blobs, std::uint32_t slot) {
  auto found = std::ranges::find(blobs, slot, &SignatureBlob::type);
  if (found == blobs.end() || big_endian_32(found->bytes, 0) != blob_wrapper_magic) return std::nullopt;
  return Bytes(found->bytes.begin() + blob_header_size, found->bytes.end());
}

}  // namespace tollimerra::stapling
