#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

inline constexpr std::uint32_t executable_file_type = 2;
inline constexpr std::uint32_t code_signature_command = 0x1d;
inline constexpr std::uint32_t code_signature_command_size = 16;

// What the signer needs to know of one architecture's Mach-O image: where
// it lies, its header and load commands as bytes, and where in those bytes
// the commands it edits sit.
struct SliceLayout {
  // Where the image lies in the file.
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t cpu_type = 0;
  std::uint32_t cpu_subtype = 0;
  std::uint32_t file_type = 0;
  // 64-bit images have 64-bit segment commands and a longer header.
  bool wide = true;
  std::size_t header_size = 0;
  // The header followed by the load commands.
  Bytes header_and_commands;
  // The LC_CODE_SIGNATURE command's offset in `header_and_commands`, and
  // what it says, when there is one.
  std::optional<std::size_t> signature_command;
  std::uint32_t signature_offset = 0;
  std::uint32_t signature_size = 0;
  // The __LINKEDIT segment command's offset in `header_and_commands`, and
  // what it says.
  std::size_t linkedit_command = 0;
  std::uint64_t linkedit_file_offset = 0;
  std::uint64_t linkedit_file_size = 0;
  std::uint64_t linkedit_memory_size = 0;
  // The __TEXT segment's place in the file.
  std::uint64_t text_file_offset = 0;
  std::uint64_t text_file_size = 0;
  // Where the first bytes after the load commands that something uses begin.
  std::uint64_t first_content_offset = 0;
  // The SDK the image was built with (LC_BUILD_VERSION or
  // LC_VERSION_MIN_MACOSX), encoded as Mach-O encodes versions.
  std::optional<std::uint32_t> sdk_version;
};

// Reads the layout of the image at `offset`, `size` bytes long. Fails with
// Unsupported when it is not a little-endian Mach-O image, Malformed when
// its commands point outside it or it has no __LINKEDIT segment last.
[[nodiscard]] Result<SliceLayout> read_slice_layout(const RandomAccessFile& file, std::uint64_t offset,
                                                    std::uint64_t size);

// "x86_64", "arm64", "arm64e", "i386", else the CPU type's number.
[[nodiscard]] std::string architecture_name(std::uint32_t cpu_type, std::uint32_t cpu_subtype);

// The page size the architecture's loader maps segments in.
[[nodiscard]] std::uint64_t segment_page_size(std::uint32_t cpu_type);

// "10.8", "14.2.1": a version as Mach-O encodes it (16.8.8 bits).
[[nodiscard]] std::string version_text(std::uint32_t version);

}  // namespace tollimerra::signing
