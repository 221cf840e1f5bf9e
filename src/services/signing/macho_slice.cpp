#include "services/signing/macho_slice.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {
namespace {

using stapling::little_endian_32;
using stapling::little_endian_64;

constexpr std::uint32_t thin_magic_32 = 0xfeedface;
constexpr std::uint32_t thin_magic_64 = 0xfeedfacf;
constexpr std::uint32_t big_endian_magic_32 = 0xcefaedfe;
constexpr std::uint32_t big_endian_magic_64 = 0xcffaedfe;
constexpr std::uint32_t segment_command_32 = 0x1;
constexpr std::uint32_t segment_command_64 = 0x19;
constexpr std::uint32_t version_min_macos_command = 0x24;
constexpr std::uint32_t build_version_command = 0x32;
constexpr std::uint32_t cpu_type_x86 = 7;
constexpr std::uint32_t cpu_type_arm = 12;
constexpr std::uint32_t cpu_architecture_64 = 0x01000000;
constexpr std::uint32_t arm64e_subtype = 2;
// Section types that take no bytes of the file.
constexpr std::uint32_t section_type_mask = 0xff;
constexpr std::array<std::uint32_t, 3> zero_fill_section_types{0x1, 0xc, 0x12};
// Load commands larger than this are not from any linker.
constexpr std::uint32_t largest_commands_size = 16U * 1024U * 1024U;

constexpr const char* damaged = "damaged Mach-O file: its load commands point outside it";

struct SegmentFields {
  std::size_t name = 8;
  std::size_t memory_size;
  std::size_t file_offset;
  std::size_t file_size;
  std::size_t section_count;
  std::size_t header_size;
  // Within one section header.
  std::size_t section_size;
  std::size_t section_offset;
  std::size_t section_flags;
};

constexpr SegmentFields segment_64_fields{8, 32, 40, 48, 64, 72, 80, 48, 64};
constexpr SegmentFields segment_32_fields{8, 28, 32, 36, 48, 56, 68, 40, 56};

std::string_view segment_name(const Bytes& commands, std::size_t at) {
  const char* name = reinterpret_cast<const char*>(commands.data() + at + 8);
  return {name, strnlen(name, 16)};
}

class LayoutReader {
 public:
  explicit LayoutReader(SliceLayout& layout) : layout_(layout) {}

  // Offsets are checked against the command sizes before they are read.
  std::uint32_t word(std::size_t at) const { return little_endian_32(layout_.header_and_commands, at).value_or(0); }
  std::uint64_t field(std::size_t at, bool wide) const {
    return wide ? little_endian_64(layout_.header_and_commands, at).value_or(0) : word(at);
  }

  Status segment(std::size_t at, std::uint32_t command_size, bool wide) {
    const SegmentFields& fields = wide ? segment_64_fields : segment_32_fields;
    if (command_size < fields.header_size) return failure(ErrorKind::Malformed, damaged);
    const std::uint64_t file_offset = field(at + fields.file_offset, wide);
    const std::uint64_t file_size = field(at + fields.file_size, wide);
    if (file_offset > layout_.size || file_size > layout_.size - file_offset) {
      return failure(ErrorKind::Malformed, damaged);
    }
    const std::string_view name = segment_name(layout_.header_and_commands, at);
    if (name == "__LINKEDIT") {
      found_linkedit_ = true;
      layout_.linkedit_command = at;
      layout_.linkedit_file_offset = file_offset;
      layout_.linkedit_file_size = file_size;
      layout_.linkedit_memory_size = field(at + fields.memory_size, wide);
    } else {
      last_other_segment_end_ = std::max(last_other_segment_end_, file_offset + file_size);
    }
    if (name == "__TEXT") {
      layout_.text_file_offset = file_offset;
      layout_.text_file_size = file_size;
    }
    if (file_offset > 0 && file_size > 0) {
      layout_.first_content_offset = std::min(layout_.first_content_offset, file_offset);
    }
    const std::uint32_t section_count = word(at + fields.section_count);
    if (section_count > (command_size - fields.header_size) / fields.section_size) {
      return failure(ErrorKind::Malformed, damaged);
    }
    for (std::uint32_t index = 0; index < section_count; ++index) {
      const std::size_t section = at + fields.header_size + index * fields.section_size;
      const std::uint32_t offset = word(section + fields.section_offset);
      const std::uint32_t type = word(section + fields.section_flags) & section_type_mask;
      const bool zero_fill = std::ranges::find(zero_fill_section_types, type) != zero_fill_section_types.end();
      if (!zero_fill && offset != 0 && field(section + fields.section_size, wide) != 0) {
        layout_.first_content_offset = std::min<std::uint64_t>(layout_.first_content_offset, offset);
      }
    }
    return {};
  }

  Status commands(std::uint32_t command_count) {
    const Bytes& bytes = layout_.header_and_commands;
    std::size_t at = layout_.header_size;
    for (std::uint32_t index = 0; index < command_count; ++index) {
      if (bytes.size() - at < 8) return failure(ErrorKind::Malformed, damaged);
      const std::uint32_t command = word(at);
      const std::uint32_t command_size = word(at + 4);
      if (command_size < 8 || command_size > bytes.size() - at) return failure(ErrorKind::Malformed, damaged);
      if (command == segment_command_64 || command == segment_command_32) {
        TRY(segment(at, command_size, command == segment_command_64));
      } else if (command == code_signature_command) {
        if (command_size < code_signature_command_size) return failure(ErrorKind::Malformed, damaged);
        layout_.signature_command = at;
        layout_.signature_offset = word(at + 8);
        layout_.signature_size = word(at + 12);
        if (layout_.signature_offset > layout_.size ||
            layout_.signature_size > layout_.size - layout_.signature_offset) {
          return failure(ErrorKind::Malformed, damaged);
        }
      } else if (command == build_version_command && command_size >= 24) {
        layout_.sdk_version = word(at + 16);
      } else if (command == version_min_macos_command && command_size >= 16) {
        layout_.sdk_version = word(at + 12);
      }
      at += command_size;
    }
    if (!found_linkedit_) return failure(ErrorKind::Malformed, "the Mach-O image has no __LINKEDIT segment");
    if (last_other_segment_end_ > layout_.linkedit_file_offset) {
      return failure(ErrorKind::Malformed,
                     "the Mach-O image's __LINKEDIT segment is not its last one, so a signature cannot end it");
    }
    return {};
  }

 private:
  SliceLayout& layout_;
  bool found_linkedit_ = false;
  std::uint64_t last_other_segment_end_ = 0;
};

}  // namespace

Result<SliceLayout> read_slice_layout(const RandomAccessFile& file, std::uint64_t offset, std::uint64_t size) {
  SliceLayout layout;
  layout.offset = offset;
  layout.size = size;
  if (size < 28) return failure(ErrorKind::Unsupported, "not a Mach-O file");
  const Bytes start = TRY(file.read(offset, 28));
  const auto word = [&start](std::size_t at) { return little_endian_32(start, at).value_or(0); };
  const std::uint32_t magic = word(0);
  if (magic == big_endian_magic_32 || magic == big_endian_magic_64) {
    return failure(ErrorKind::Unsupported, "big-endian Mach-O images cannot be signed for notarization");
  }
  if (magic != thin_magic_32 && magic != thin_magic_64) return failure(ErrorKind::Unsupported, "not a Mach-O file");
  layout.wide = magic == thin_magic_64;
  layout.header_size = layout.wide ? 32 : 28;
  layout.cpu_type = word(4);
  layout.cpu_subtype = word(8);
  layout.file_type = word(12);
  const std::uint32_t command_count = word(16);
  const std::uint32_t commands_size = word(20);
  if (commands_size > largest_commands_size || layout.header_size + commands_size > size) {
    return failure(ErrorKind::Malformed, damaged);
  }
  layout.header_and_commands = TRY(file.read(offset, layout.header_size + commands_size));
  layout.first_content_offset = size;
  TRY(LayoutReader(layout).commands(command_count));
  return layout;
}

std::string architecture_name(std::uint32_t cpu_type, std::uint32_t cpu_subtype) {
  if (cpu_type == (cpu_type_x86 | cpu_architecture_64)) return "x86_64";
  if (cpu_type == (cpu_type_arm | cpu_architecture_64)) {
    return (cpu_subtype & 0xffU) == arm64e_subtype ? "arm64e" : "arm64";
  }
  if (cpu_type == cpu_type_x86) return "i386";
  if (cpu_type == cpu_type_arm) return "arm";
  return "CPU type " + std::to_string(cpu_type);
}

std::uint64_t segment_page_size(std::uint32_t cpu_type) {
  return cpu_type == (cpu_type_arm | cpu_architecture_64) ? 0x4000 : 0x1000;
}

std::string version_text(std::uint32_t version) {
  std::string text = std::to_string(version >> 16U) + "." + std::to_string((version >> 8U) & 0xffU);
  if ((version & 0xffU) != 0) text += "." + std::to_string(version & 0xffU);
  return text;
}

}  // namespace tollimerra::signing
