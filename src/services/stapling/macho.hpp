#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

// Where one architecture's embedded code signature lies in the file.
struct EmbeddedSignature {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The embedded signature of every architecture of a Mach-O file, thin or
// universal (32- and 64-bit fat headers), in the order the file lists them.
// Fails with "unsupported file type" for anything that is not Mach-O,
// "not signed" when an architecture has no LC_CODE_SIGNATURE, and
// "damaged Mach-O file" when headers or commands point outside the file.
[[nodiscard]] Result<std::vector<EmbeddedSignature>> embedded_signatures(const ByteSource& file);

// The record names of a Mach-O file, one per architecture, in file order.
[[nodiscard]] Result<std::vector<std::string>> macho_record_names(const ByteSource& file);

}  // namespace tollimerra::stapling
