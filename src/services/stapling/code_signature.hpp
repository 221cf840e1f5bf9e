#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

inline constexpr std::uint32_t super_blob_magic = 0xfade0cc0;
inline constexpr std::uint32_t code_directory_magic = 0xfade0c02;
inline constexpr std::uint32_t blob_wrapper_magic = 0xfade0b01;
// The slot of the primary code directory, the first and last alternate
// slots, and the slot that carries a stapled ticket.
inline constexpr std::uint32_t code_directory_slot = 0;
inline constexpr std::uint32_t first_alternate_slot = 0x1000;
inline constexpr std::uint32_t last_alternate_slot = 0x1004;
inline constexpr std::uint32_t ticket_slot = 0x10002;

// One blob of a signature's SuperBlob: its slot type and its bytes, exactly
// as long as its own length field says.
struct SignatureBlob {
  std::uint32_t type = 0;
  Bytes bytes;
};

// The blobs of a SuperBlob in index order. Fails on a wrong magic, an index
// or a blob that does not fit, or a blob shorter than its header.
[[nodiscard]] Result<std::vector<SignatureBlob>> parse_super_blob(ByteView super_blob);

// A SuperBlob holding `blobs`, its index sorted by slot type and the blobs
// laid out in that order, each unchanged.
[[nodiscard]] Bytes build_super_blob(std::vector<SignatureBlob> blobs);

// The record name of the strongest code directory among the primary and the
// alternate slots: SHA-384 before SHA-256 before SHA-256 truncated before
// SHA-1, hashed over the whole directory blob. Fails with "not signed" when
// no slot holds a code directory.
[[nodiscard]] Result<std::string> code_directory_record_name(const std::vector<SignatureBlob>& blobs);

// A BlobWrapper around `payload`.
[[nodiscard]] Bytes wrap_blob(ByteView payload);
// The payload of the blob in `slot` when it is a well-formed BlobWrapper.
[[nodiscard]] std::optional<Bytes> wrapped_payload(const std::vector<SignatureBlob>& blobs, std::uint32_t slot);

}  // namespace tollimerra::stapling
