#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

inline constexpr std::uint64_t package_staple_marker_size = 16;

// How the staple's markers are laid out. Current is what macOS reads: after
// "t8lr" a 16-bit version and a 16-bit type, a 32-bit length and 32 reserved
// bits, all little-endian. Earlier releases of this program wrote a 32-bit
// version and a 32-bit type followed by the length; macOS reads those
// markers as type 0 and ignores the ticket, so such a staple is found only
// to be replaced.
enum class StapleLayout { Current, Earlier };

// A ticket appended to a flat package: where the package's own bytes end
// and the ticket's bytes.
struct PackageStaple {
  std::uint64_t content_end = 0;
  Bytes ticket;
  StapleLayout layout = StapleLayout::Current;
};

// The record name of a flat package (xar archive): its table-of-contents
// checksum, "2/1/" for SHA-1, "2/2/" for SHA-256, "2/5/" for SHA-512. Fails
// with "unsupported file type" for anything that is not xar, "not signed"
// when the archive has no checksum, and "damaged package" when the stored
// checksum does not match the table of contents.
[[nodiscard]] Result<std::string> package_record_name(const ByteSource& file);

// The staple at the end of the package, if one is there, in either layout.
[[nodiscard]] Result<std::optional<PackageStaple>> read_package_staple(const ByteSource& file);

// What is appended after the package's bytes to staple `ticket`: the
// terminator marker, the ticket and the trailer marker that gives its length.
[[nodiscard]] Bytes package_staple_suffix(ByteView ticket);

}  // namespace tollimerra::stapling
