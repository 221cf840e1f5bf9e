#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tollimerra::testing {

using FixtureBytes = std::vector<std::uint8_t>;

// A notarization ticket as the service would hand it out: the magic "s8ch"
// and filler that differs with `seed`.
[[nodiscard]] std::string fake_ticket(std::string_view seed);
[[nodiscard]] std::string base64_text(std::string_view bytes);

enum class MachOArchitecture { Arm64, X86_64 };
enum class MachOSigning { AdHoc, Unsigned };

// A tiny executable made by clang-19 and ld64.lld-19 without any SDK; the
// linker signs it ad hoc (arm64 always does).
std::filesystem::path build_executable(const std::filesystem::path& folder, const std::string& name,
                                       MachOArchitecture architecture, MachOSigning signing);
// A universal executable of the given thin ones (llvm-lipo-19).
std::filesystem::path build_universal(const std::filesystem::path& folder, const std::string& name,
                                      const std::vector<std::filesystem::path>& slices);

enum class PlistFormat { Xml, Binary };
// An application bundle "NAME.app" whose Info.plist names `executable`,
// copied to Contents/MacOS/NAME. A binary Info.plist is converted by plistutil.
std::filesystem::path build_bundle(const std::filesystem::path& folder, const std::string& name,
                                   const std::filesystem::path& executable, PlistFormat format);

// A flat package written by bsdtar's xar writer (SHA-1 table of contents).
std::filesystem::path build_package_with_bsdtar(const std::filesystem::path& folder, const std::string& name);
// A flat package written here, with a "sha256" or "sha512" table-of-contents checksum.
std::filesystem::path build_package(const std::filesystem::path& folder, const std::string& name,
                                    std::string_view checksum_style);

// What earlier releases appended to staple `ticket` to a flat package: "t8lr"
// records with a 32-bit version and a 32-bit type, which macOS does not read.
[[nodiscard]] FixtureBytes earlier_layout_staple(std::string_view ticket);

// A UDIF disk image around an ISO 9660 image made by genisoimage: one raw
// partition, the XML resource plist, a code signature (a SHA-1 code
// directory in slot 0 and a SHA-256 one in the first alternate slot, an
// empty requirement set and an empty CMS blob) and the koly trailer.
std::filesystem::path build_disk_image(const std::filesystem::path& folder, const std::string& name);
// The same for disk-image bytes given here (no genisoimage needed); with
// `signed_image` false the trailer names no signature.
FixtureBytes disk_image_bytes(const FixtureBytes& partition, bool signed_image = true);

// The record names of a file as the independent oracle (macholib, hashlib)
// computes them; `kind` is "macho", "dmg" or "pkg".
std::vector<std::string> oracle_record_names(std::string_view kind, const std::filesystem::path& file);
// The staple records at the end of a flat package as the independent oracle
// (python's struct) reads them in the layout macOS reads, one line each after
// the line that says where the package's bytes end; a test failure when they
// are not in that layout or do not carry `ticket`.
std::string oracle_staple_records(const std::filesystem::path& package, std::string_view ticket);

}  // namespace tollimerra::testing
