/*
 * Reads the header of a Mach-O file and lists the architectures in it, each with a name and a byte
 * range. The first four bytes decide the path: a universal header leads to a table of entries,
 * while a thin one gives a single entry that spans the whole file. Universal headers are
 * big-endian but thin ones come in either byte order, so the magic is tried both ways. SliceSource
 * can then present one such range as a file of its own.
 */
#include "services/signing/verification/macho_architectures.hpp"

#include "services/stapling/unsupported.hpp"

namespace tollimerra::signing::verification {
namespace {

using stapling::big_endian_32;
using stapling::big_endian_64;
using stapling::little_endian_32;

constexpr std::uint32_t fat_magic = 0xcafebabe;
constexpr std::uint32_t fat_magic_64 = 0xcafebabf;
constexpr std::uint32_t thin_magic_32 = 0xfeedface;
constexpr std::uint32_t thin_magic_64 = 0xfeedfacf;
// A universal header with more entries than this is a Java class file, which
// shares the magic number.
constexpr std::uint32_t most_architectures = 30;

constexpr std::uint32_t cpu_abi_64 = 0x01000000;
constexpr std::uint32_t cpu_abi_64_32 = 0x02000000;
constexpr std::uint32_t cpu_type_x86 = 7;
constexpr std::uint32_t cpu_type_arm = 12;
constexpr std::uint32_t cpu_type_powerpc = 18;
constexpr std::uint32_t cpu_subtype_mask = 0x00ffffff;
constexpr std::uint32_t cpu_subtype_x86_64_haswell = 8;
constexpr std::uint32_t cpu_subtype_arm64e = 2;

}  // namespace

// The top byte of the subtype holds flags and is dropped before comparing: 0x80000002 becomes 2,
// so a 64-bit ARM type with it is "arm64e". Other subtypes take the family's name, and an unknown
// CPU type is printed in decimal.
std::string architecture_name(std::uint32_t cpu_type, std::uint32_t cpu_subtype) {
  const std::uint32_t subtype = cpu_subtype & cpu_subtype_mask;
  switch (cpu_type) {
    case cpu_type_x86:
      return "i386";
    case cpu_type_x86 | cpu_abi_64:
      return subtype == cpu_subtype_x86_64_haswell ? "x86_64h" : "x86_64";
    case cpu_type_arm:
      return "arm";
    case cpu_type_arm | cpu_abi_64:
      return subtype == cpu_subtype_arm64e ? "arm64e" : "arm64";
    case cpu_type_arm | cpu_abi_64_32:
      return "arm64_32";
    case cpu_type_powerpc:
      return "ppc";
    case cpu_type_powerpc | cpu_abi_64:
      return "ppc64";
    default:
      return "cputype " + std::to_string(cpu_type);
  }
}

Result<stapling::Bytes> SliceSource::read(std::uint64_t offset, std::uint64_t length) const {
  // Testing the offset first keeps the subtraction from wrapping. In a slice of 100 bytes, offset
  // 90 with length 20 fails, since only 10 remain; otherwise the read could run on into the bytes
  // after the slice.
  if (offset > size_ || length > size_ - offset) return failure(ErrorKind::Malformed, "unexpected end of file");
  return file_.read(offset_ + offset, length);
}

Result<std::vector<Architecture>> macho_architectures(const stapling::ByteSource& file) {
  if (file.size() < 8) return failure(stapling::unsupported_file_type());
  const auto head = TRY(file.read(0, 8));
  // Reads inside what was read; the sizes were checked.
  const auto big = [](const stapling::Bytes& bytes, std::size_t offset) {
    return big_endian_32(bytes, offset).value_or(0);
  };
  const auto little = [](const stapling::Bytes& bytes, std::size_t offset) {
    return little_endian_32(bytes, offset).value_or(0);
  };
  const std::uint32_t magic = big(head, 0);
  if (magic == fat_magic || magic == fat_magic_64) {
    const std::uint32_t count = big(head, 4);
    // A Java class file has its version in these bytes: version 52 reads as a count of 52, which
    // is over the limit.
    if (count == 0 || count > most_architectures) return failure(stapling::unsupported_file_type());
    const bool wide = magic == fat_magic_64;
    // Wide entries hold 64-bit offsets and sizes, which moves the size field from byte 12 to byte
    // 16. At most 30 entries keep the table within 960 bytes.
    const std::uint64_t entry_size = wide ? 32 : 20;
    auto entries = file.read(8, count * entry_size);
    if (!entries) return failure(ErrorKind::Malformed, "damaged universal header");
    std::vector<Architecture> architectures;
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::size_t at = index * entry_size;
      Architecture architecture;
      architecture.name = architecture_name(big(*entries, at), big(*entries, at + 4));
      architecture.offset = wide ? big_endian_64(*entries, at + 8).value_or(0) : big(*entries, at + 8);
      architecture.size = wide ? big_endian_64(*entries, at + 16).value_or(0) : big(*entries, at + 12);
      architectures.push_back(std::move(architecture));
    }
    return architectures;
  }
  const std::uint32_t little_magic = little(head, 0);
  std::uint32_t cpu_type = 0;
  std::uint32_t cpu_subtype = 0;
  if (little_magic == thin_magic_32 || little_magic == thin_magic_64) {
    cpu_type = little(head, 4);
    // The head holds only eight bytes; the subtype is in the next four.
    const auto subtype = TRY(file.read(8, 4));
    cpu_subtype = little(subtype, 0);
  } else if (magic == thin_magic_32 || magic == thin_magic_64) {
    cpu_type = big(head, 4);
    const auto subtype = TRY(file.read(8, 4));
    cpu_subtype = big(subtype, 0);
  } else {
    return failure(stapling::unsupported_file_type());
  }
  return std::vector<Architecture>{{architecture_name(cpu_type, cpu_subtype), 0, file.size()}};
}

}  // namespace tollimerra::signing::verification
