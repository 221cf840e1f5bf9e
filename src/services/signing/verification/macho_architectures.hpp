#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing::verification {

// One architecture of a Mach-O file: its name as the tools print it and
// where its image lies. The range is as the universal header gives it and
// may run past the end of a damaged file; the caller checks it.
struct Architecture {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The architectures of a thin or universal Mach-O file in file order. Fails
// with kind Unsupported for anything that is not Mach-O.
[[nodiscard]] Result<std::vector<Architecture>> macho_architectures(const stapling::ByteSource& file);

// The name of a CPU type and subtype ("x86_64", "arm64e").
[[nodiscard]] std::string architecture_name(std::uint32_t cpu_type, std::uint32_t cpu_subtype);

// One architecture's image seen as a file of its own, so that the Mach-O
// readers see offsets relative to its start.
class SliceSource final : public stapling::ByteSource {
 public:
  SliceSource(const stapling::ByteSource& file, std::uint64_t offset, std::uint64_t size)
      : file_(file), offset_(offset), size_(size) {}
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  [[nodiscard]] Result<stapling::Bytes> read(std::uint64_t offset, std::uint64_t length) const override;

 private:
  const stapling::ByteSource& file_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

}  // namespace tollimerra::signing::verification
