/*
 * Finds the embedded code signature of each architecture in a Mach-O file and turns it into a
 * record name. embedded_signatures reads the magic and splits the file into slices: those a fat
 * header lists, or one slice for the whole file. A SliceReader then walks the load commands of one
 * slice until it meets the code signature command, whose range it returns in file coordinates.
 * macho_record_names reads those ranges and passes them through parse_super_blob and
 * code_directory_record_name. One failing slice fails the whole call, so a result has one entry
 * per slice.
 */
#include "services/stapling/macho.hpp"

#include "services/stapling/code_signature.hpp"
#include "services/stapling/unsupported.hpp"

namespace tollimerra::stapling {
namespace {

// Compared with a big-endian read, the byte order of a fat header whatever the architectures
// inside use. The thin magics are tried in both orders.
constexpr std::uint32_t fat_magic = 0xcafebabe;
constexpr std::uint32_t fat_magic_64 = 0xcafebabf;
constexpr std::uint32_t thin_magic_32 = 0xfeedface;
constexpr std::uint32_t thin_magic_64 = 0xfeedfacf;
constexpr std::uint32_t load_command_code_signature = 0x1d;
// More architectures than any real file carries: a larger count is a Java
// class file (which shares the fat magic; its versions start at 45).
constexpr std::uint32_t most_architectures = 30;

const std::string damaged = "damaged Mach-O file";

struct Slice {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Reads one slice with offsets counted from its start, not from the file's. It keeps a reference
// to the file, so the source must outlive it.
class SliceReader {
 public:
  SliceReader(const ByteSource& file, Slice slice) : file_(file), slice_(slice) {}

  // The signature of this slice, or an error.
  Result<EmbeddedSignature> signature() {
    auto magic_bytes = bytes(0, 4);
    if (!magic_bytes) return failure(unsupported_file_type());
    std::uint32_t header_size = 0;
    if (little_endian_32(*magic_bytes, 0) == thin_magic_32 || little_endian_32(*magic_bytes, 0) == thin_magic_64) {
      little_endian_ = true;
      // The 64-bit header has one more 4-byte field, 32 bytes instead of 28, and the load commands
      // start right behind it. The command count and size lie at 16 and 20 in both.
      header_size = little_endian_32(*magic_bytes, 0) == thin_magic_64 ? 32 : 28;
    } else if (big_endian_32(*magic_bytes, 0) == thin_magic_32 || big_endian_32(*magic_bytes, 0) == thin_magic_64) {
      header_size = big_endian_32(*magic_bytes, 0) == thin_magic_64 ? 32 : 28;
    } else {
      return failure(unsupported_file_type());
    }
    auto header = bytes(0, header_size);
    if (!header) return failure(damaged);
    const std::uint32_t command_count = word(*header, 16);
    const std::uint32_t commands_size = word(*header, 20);
    auto commands = bytes(header_size, commands_size);
    if (!commands) return failure(damaged);
    std::size_t at = 0;
    for (std::uint32_t index = 0; index < command_count; ++index) {
      // `at` never passes the end of the commands, so this subtraction cannot wrap around.
      if (commands->size() - at < 8) return failure(damaged);
      const std::uint32_t command = word(*commands, at);
      const std::uint32_t command_size = word(*commands, at + 4);
      // At least 8 keeps the walk moving forward, and the upper limit keeps `at` inside the
      // buffer: with 48 bytes of commands and `at` at 32, a size of 24 is refused because 16 are
      // left.
      if (command_size < 8 || command_size > commands->size() - at) return failure(damaged);
      if (command == load_command_code_signature) {
        if (command_size < 16) return failure(damaged);
        const std::uint64_t offset = word(*commands, at + 8);
        const std::uint64_t size = word(*commands, at + 12);
        if (offset > slice_.size || size > slice_.size - offset) return failure(damaged);
        // The command counts from the slice: in a slice at 16384, an offset of 50000 becomes 66384
        // in the file.
        return EmbeddedSignature{slice_.offset + offset, size};
      }
      at += command_size;
    }
    return failure("not signed");
  }

 private:
  Result<Bytes> bytes(std::uint64_t offset, std::uint64_t length) const {
    if (offset > slice_.size || length > slice_.size - offset) return failure(damaged);
    return file_.read(slice_.offset + offset, length);
  }
  std::uint32_t word(const Bytes& bytes, std::size_t offset) const {
    return (little_endian_ ? little_endian_32(bytes, offset) : big_endian_32(bytes, offset)).value_or(0);
  }

  const ByteSource& file_;
  Slice slice_;
  bool little_endian_ = false;
};

Result<std::vector<Slice>> fat_slices(const ByteSource& file, bool wide) {
  auto head = file.read(0, 8);
  if (!head) return failure(damaged);
  const std::uint32_t count = *big_endian_32(*head, 4);
  if (count == 0 || count > most_architectures) return failure(unsupported_file_type());
  const std::uint64_t entry_size = wide ? 32 : 20;
  auto entries = file.read(8, count * entry_size);
  if (!entries) return failure(damaged);
  std::vector<Slice> slices;
  for (std::uint32_t index = 0; index < count; ++index) {
    // Both entry forms hold the offset at byte 8; it is 8 bytes wide in the 64-bit form, which
    // moves the size from byte 12 to 16.
    const std::size_t at = index * entry_size;
    Slice slice;
    if (wide) {
      slice = {*big_endian_64(*entries, at + 8), *big_endian_64(*entries, at + 16)};
    } else {
      slice = {*big_endian_32(*entries, at + 8), *big_endian_32(*entries, at + 12)};
    }
    if (slice.offset > file.size() || slice.size > file.size() - slice.offset) return failure(damaged);
    slices.push_back(slice);
  }
  return slices;
}

}  // namespace

Result<std::vector<EmbeddedSignature>> embedded_signatures(const ByteSource& file) {
  auto head = file.read(0, 4);
  if (!head) return failure(unsupported_file_type());
  std::vector<Slice> slices;
  const std::uint32_t magic = *big_endian_32(*head, 0);
  if (magic == fat_magic || magic == fat_magic_64) {
    auto found = fat_slices(file, magic == fat_magic_64);
    if (!found) return failure(found.error());
    slices = std::move(*found);
  } else {
    slices.push_back({0, file.size()});
  }
  std::vector<EmbeddedSignature> signatures;
  for (const Slice& slice : slices) {
    auto signature = SliceReader(file, slice).signature();
    if (!signature) return failure(signature.error());
    signatures.push_back(*signature);
  }
  return signatures;
}

Result<std::vector<std::string>> macho_record_names(const ByteSource& file) {
  auto signatures = embedded_signatures(file);
  if (!signatures) return failure(signatures.error());
  std::vector<std::string> names;
  for (const auto& signature : *signatures) {
    auto bytes = file.read(signature.offset, signature.size);
    if (!bytes) return failure(damaged);
    auto blobs = parse_super_blob(*bytes);
    if (!blobs) return failure(blobs.error());
    auto name = code_directory_record_name(*blobs);
    if (!name) return failure(name.error());
    names.push_back(*name);
  }
  return names;
}

}  // namespace tollimerra::stapling
