/*
 * Makes the inputs for stapling tests: Mach-O executables, application bundles, flat packages and
 * disk images, partly with external tools and partly byte by byte. The put helpers append
 * big-endian fields to a growing vector, and nothing is patched afterwards, so sizes and offsets
 * must be known before they are written. A disk image is built in the order data, property list,
 * signature, trailer, each part describing or covering what precedes it. The oracle functions run
 * Python scripts on a finished file, for an answer that does not come from this code.
 */
#include "support/stapling_fixtures.hpp"

#include <zlib.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <sstream>

#include "support/child_process.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::testing {
namespace {

// Highest byte first, as the signature, mish, koly and xar structures need: 0x20100 becomes 00 02
// 01 00.
void put32(FixtureBytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put64(FixtureBytes& bytes, std::uint64_t value) {
  put32(bytes, static_cast<std::uint32_t>(value >> 32U));
  put32(bytes, static_cast<std::uint32_t>(value));
}
void put_text(FixtureBytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

FixtureBytes hash(const EVP_MD* algorithm, const std::uint8_t* data, std::size_t size) {
  FixtureBytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(data, size, digest.data(), &length, algorithm, nullptr);
  digest.resize(length);
  return digest;
}

std::string hex(const FixtureBytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    text += digits[byte >> 4U];
    text += digits[byte & 15U];
  }
  return text;
}

// A code directory over `code` (one page, as disk images have it).
FixtureBytes code_directory(std::uint8_t hash_type, const FixtureBytes& code) {
  const EVP_MD* algorithm = hash_type == 1 ? EVP_sha1() : EVP_sha256();
  const FixtureBytes page_hash = hash(algorithm, code.data(), code.size());
  // The NUL is appended as a character because one inside the literal would end the string there.
  // The identifier takes 14 bytes with it.
  const std::string identifier = std::string("fixture-image") + '\0';
  constexpr std::uint32_t header = 48;
  // The fixed fields below fill the 48 header bytes: nine words, four single bytes, two more
  // words. With SHA-1 the length is 48 + 14 + 20 = 82, with SHA-256 it is 94; the hash starts at
  // 62 in both. A new field has to raise `header` too.
  const auto length = static_cast<std::uint32_t>(header + identifier.size() + page_hash.size());
  FixtureBytes blob;
  put32(blob, 0xfade0c02);
  put32(blob, length);
  put32(blob, 0x20100);                                                 // version
  put32(blob, 0);                                                       // flags
  put32(blob, header + static_cast<std::uint32_t>(identifier.size()));  // hash offset
  put32(blob, header);                                                  // identifier offset
  put32(blob, 0);                                                       // special slots
  put32(blob, 1);                                                       // code slots
  put32(blob, static_cast<std::uint32_t>(code.size()));                 // code limit
  blob.push_back(static_cast<std::uint8_t>(page_hash.size()));
  blob.push_back(hash_type);
  blob.push_back(0);  // platform
  blob.push_back(0);  // page size: the whole image is one page
  put32(blob, 0);     // spare
  put32(blob, 0);     // scatter offset
  put_text(blob, identifier);
  blob.insert(blob.end(), page_hash.begin(), page_hash.end());
  return blob;
}

// Wraps the blobs in a super blob: a 12-byte head, an index of type and offset pairs, then the
// blobs in index order.
FixtureBytes signature_for(const FixtureBytes& code) {
  std::vector<std::pair<std::uint32_t, FixtureBytes>> blobs;
  blobs.emplace_back(0, code_directory(1, code));
  FixtureBytes requirements;
  put32(requirements, 0xfade0c01);
  put32(requirements, 12);
  put32(requirements, 0);
  blobs.emplace_back(2, requirements);
  blobs.emplace_back(0x1000, code_directory(2, code));
  FixtureBytes cms;
  put32(cms, 0xfade0b01);
  put32(cms, 8);
  blobs.emplace_back(0x10000, cms);
  // Offsets count from the start of the super blob. The first blob lies behind the head and four
  // 8-byte index entries, at 12 + 32 = 44; the others follow at 126, 138 and 232, and the total is
  // 240.
  std::uint32_t offset = 12 + 8 * static_cast<std::uint32_t>(blobs.size());
  std::uint32_t total = offset;
  for (const auto& [type, blob] : blobs) total += static_cast<std::uint32_t>(blob.size());
  FixtureBytes super;
  put32(super, 0xfade0cc0);
  put32(super, total);
  put32(super, static_cast<std::uint32_t>(blobs.size()));
  for (const auto& [type, blob] : blobs) {
    put32(super, type);
    put32(super, offset);
    offset += static_cast<std::uint32_t>(blob.size());
  }
  for (const auto& [type, blob] : blobs) super.insert(super.end(), blob.begin(), blob.end());
  return super;
}

// Takes 136 bytes: type, size in bits and 32 words, of which a CRC-32 fills the first and zeros
// the rest.
void put_checksum(FixtureBytes& bytes, std::uint32_t crc) {
  put32(bytes, 2);  // CRC-32
  put32(bytes, 32);
  put32(bytes, crc);
  for (int word = 1; word < 32; ++word) put32(bytes, 0);
}

std::uint32_t crc_of(const FixtureBytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Describes the image as one raw run and a terminator: a 204-byte head and two 40-byte chunk
// entries, 284 bytes together. `sectors` counts 512-byte units of the padded image.
FixtureBytes partition_table(std::uint64_t sectors, std::uint32_t crc) {
  FixtureBytes mish;
  put_text(mish, "mish");
  put32(mish, 1);        // version
  put64(mish, 0);        // first sector
  put64(mish, sectors);  // sector count
  put64(mish, 0);        // data offset
  put32(mish, 0);        // buffers needed
  put32(mish, 0);        // block descriptors
  for (int word = 0; word < 6; ++word) put32(mish, 0);
  put_checksum(mish, crc);
  put32(mish, 2);  // chunks
  put32(mish, 1);  // raw
  put32(mish, 0);
  put64(mish, 0);
  put64(mish, sectors);
  put64(mish, 0);
  put64(mish, sectors * 512);
  // The terminator starts where the raw run ends, in sectors and in bytes, and covers no sectors
  // itself.
  put32(mish, 0xffffffff);  // end of the table
  put32(mish, 0);
  put64(mish, sectors);
  put64(mish, 0);
  put64(mish, sectors * 512);
  put64(mish, 0);
  return mish;
}

}  // namespace

std::string base64_text(std::string_view bytes) {
  // EVP_EncodeBlock writes a NUL after the text, hence the extra byte, and returns the length
  // without it. Four input bytes need 4 * 2 + 1 = 9, cut to 8 afterwards.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string fake_ticket(std::string_view seed) {
  std::string ticket = "s8ch";
  // The counter byte runs from 0 to 39, so a ticket is binary data with a NUL in it. A one-letter
  // seed gives 4 + 40 * 2 = 84 bytes.
  for (int round = 0; round < 40; ++round) ticket += std::string(seed) + static_cast<char>(round);
  return ticket;
}

std::filesystem::path build_executable(const std::filesystem::path& folder, const std::string& name,
                                       MachOArchitecture architecture, MachOSigning signing) {
  const auto source = folder / (name + ".c");
  // The returned number is the length of `name`, so names of different lengths give different
  // code. Mach-O prefixes C symbols with an underscore, which is why the entry point is _start.
  write_file(source, "int start(void) { return " + std::to_string(name.size()) + "; }\n");
  const auto output = folder / name;
  std::vector<std::string> arguments = {
      "-target",
      architecture == MachOArchitecture::Arm64 ? "arm64-apple-macos11" : "x86_64-apple-macos11",
      "-nostdlib",
      "-fuse-ld=lld",
      "--ld-path=ld64.lld-19",
      "-Wl,-e,_start",
      "-o",
      output.string(),
      source.string()};
  // The linker signs arm64 output by default and leaves x86_64 output unsigned, so a flag is
  // needed just for the two combinations that differ from that.
  if (architecture == MachOArchitecture::X86_64 && signing == MachOSigning::AdHoc) {
    arguments.emplace_back("-Wl,-adhoc_codesign");
  }
  if (architecture == MachOArchitecture::Arm64 && signing == MachOSigning::Unsigned) {
    arguments.emplace_back("-Wl,-no_adhoc_codesign");
  }
  run_tool("clang-19", arguments);
  return output;
}

std::filesystem::path build_universal(const std::filesystem::path& folder, const std::string& name,
                                      const std::vector<std::filesystem::path>& slices) {
  std::vector<std::string> arguments{"-create"};
  for (const auto& slice : slices) arguments.push_back(slice.string());
  arguments.insert(arguments.end(), {"-output", (folder / name).string()});
  run_tool("llvm-lipo-19", arguments);
  return folder / name;
}

std::filesystem::path build_bundle(const std::filesystem::path& folder, const std::string& name,
                                   const std::filesystem::path& executable, PlistFormat format) {
  const auto bundle = folder / (name + ".app");
  const auto plist = bundle / "Contents" / "Info.plist";
  // `name` goes into the XML unescaped, so it must not hold characters such as & or <.
  write_file(plist,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\"><dict>\n"
             "<key>CFBundleIdentifier</key><string>com.example." +
                 name +
                 "</string>\n"
                 "<key>CFBundleExecutable</key><string>" +
                 name +
                 "</string>\n"
                 "<key>CFBundleShortVersionString</key><string>1.0</string>\n"
                 "</dict></plist>\n");
  if (format == PlistFormat::Binary) {
    // The converted copy gets its own file and then replaces the XML one, so plistutil does not
    // write to the file it reads.
    run_tool("plistutil", {"-i", plist.string(), "-o", plist.string() + ".bin", "-f", "bin"});
    std::filesystem::rename(plist.string() + ".bin", plist);
  }
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  // The copy takes the bundle's name whatever the source is called, to agree with
  // CFBundleExecutable. copy_file throws when the target already exists.
  std::filesystem::copy_file(executable, bundle / "Contents" / "MacOS" / name);
  return bundle;
}

std::filesystem::path build_package_with_bsdtar(const std::filesystem::path& folder, const std::string& name) {
  const auto content = folder / (name + "-content");
  write_file(content / "Distribution", "<installer-gui-script minSpecVersion=\"1\"/>\n");
  write_file(content / "payload.txt", "fixture payload of " + name + "\n");
  const auto package = folder / (name + ".pkg");
  run_tool("bsdtar", {"--format", "xar", "-cf", package.string(), "-C", content.string(), "."});
  return package;
}

std::filesystem::path build_package(const std::filesystem::path& folder, const std::string& name,
                                    std::string_view checksum_style) {
  // Any style but "sha512" is hashed with SHA-256, while the XML and the header carry the name as
  // given, so the two must agree.
  const EVP_MD* algorithm = checksum_style == "sha512" ? EVP_sha512() : EVP_sha256();
  const std::string payload = "<installer-gui-script minSpecVersion=\"1\"/>\n";
  const FixtureBytes payload_hash =
      hash(algorithm, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  const auto checksum_size = static_cast<std::size_t>(EVP_MD_get_size(algorithm));
  const std::string style(checksum_style);
  std::ostringstream toc;
  // Offsets here count from the heap, which begins right after the compressed table. The table's
  // own checksum comes first there, so the payload starts at 32 for SHA-256 or 64 for SHA-512. It
  // is stored uncompressed, which makes its length and size equal and its two checksums identical.
  toc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar>\n <toc>\n"
      << "  <checksum style=\"" << style << "\">\n   <offset>0</offset>\n   <size>" << checksum_size
      << "</size>\n  </checksum>\n"
      << "  <file id=\"1\">\n   <data>\n    <length>" << payload.size() << "</length>\n    <offset>" << checksum_size
      << "</offset>\n    <size>" << payload.size() << "</size>\n"
      << "    <encoding style=\"application/octet-stream\"/>\n"
      << "    <extracted-checksum style=\"" << style << "\">" << hex(payload_hash) << "</extracted-checksum>\n"
      << "    <archived-checksum style=\"" << style << "\">" << hex(payload_hash) << "</archived-checksum>\n"
      << "   </data>\n   <name>Distribution</name>\n   <type>file</type>\n  </file>\n </toc>\n</xar>\n";
  const std::string text = toc.str();
  // compressBound gives the worst case and compress2 puts the real length in compressed_size.
  // Without the resize, spare bytes would end up in the file and its hash.
  uLongf compressed_size = compressBound(text.size());
  FixtureBytes compressed(compressed_size);
  compress2(compressed.data(), &compressed_size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  compressed.resize(compressed_size);

  FixtureBytes file;
  put_text(file, "xar!");
  constexpr std::uint16_t header_size = 28 + 36;  // with the checksum's name
  file.push_back(header_size >> 8U);
  file.push_back(header_size & 0xffU);
  file.push_back(0);
  file.push_back(1);  // version
  put64(file, compressed.size());
  put64(file, text.size());
  put32(file, 3);  // a checksum named after the header
  std::array<char, 36> checksum_name{};
  std::copy(style.begin(), style.end(), checksum_name.begin());
  file.insert(file.end(), checksum_name.begin(), checksum_name.end());
  file.insert(file.end(), compressed.begin(), compressed.end());
  // The checksum covers the table as compressed, not the XML text. Digest and payload must follow
  // in this order to land at the offsets the table gives.
  const FixtureBytes toc_hash = hash(algorithm, compressed.data(), compressed.size());
  file.insert(file.end(), toc_hash.begin(), toc_hash.end());
  put_text(file, payload);
  const auto package = folder / (name + ".pkg");
  write_file(package, std::string(file.begin(), file.end()));
  return package;
}

FixtureBytes earlier_layout_staple(std::string_view ticket) {
  FixtureBytes bytes;
  // Lowest byte first, so put32 does not fit here: a length of 300 becomes 2c 01 00 00. Each
  // record takes 16 bytes.
  const auto record = [&bytes](std::uint32_t type, std::uint32_t length) {
    put_text(bytes, "t8lr");
    for (const std::uint32_t value : {1U, type, length}) {
      for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  // The opening record has length zero; the one after the ticket carries its size, so a reader
  // coming from the end can step back over the ticket.
  record(1, 0);
  put_text(bytes, ticket);
  record(2, static_cast<std::uint32_t>(ticket.size()));
  return bytes;
}

FixtureBytes disk_image_bytes(const FixtureBytes& partition, bool signed_image) {
  FixtureBytes image = partition;
  // Rounds up to whole sectors: 1000 bytes become 1511 / 512 * 512 = 1024. This comes before the
  // checksum, which has to cover the padding too.
  image.resize((image.size() + 511) / 512 * 512);
  const std::uint64_t sectors = image.size() / 512;
  const std::uint32_t crc = crc_of(image);
  const FixtureBytes table = partition_table(sectors, crc);
  const std::string table_text(table.begin(), table.end());
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n\t\t<key>blkx</key>\n\t\t<array>\n"
      "\t\t\t<dict>\n\t\t\t\t<key>Attributes</key>\n\t\t\t\t<string>0x0050</string>\n"
      "\t\t\t\t<key>CFName</key>\n\t\t\t\t<string>whole disk (ISO : 0)</string>\n"
      "\t\t\t\t<key>Data</key>\n\t\t\t\t<data>\n\t\t\t\t" +
      base64_text(table_text) +
      "\n\t\t\t\t</data>\n"
      "\t\t\t\t<key>ID</key>\n\t\t\t\t<string>0</string>\n"
      "\t\t\t\t<key>Name</key>\n\t\t\t\t<string>whole disk (ISO : 0)</string>\n"
      "\t\t\t</dict>\n\t\t</array>\n\t</dict>\n</dict>\n</plist>\n";
  const std::uint64_t data_length = image.size();
  const std::uint64_t plist_offset = image.size();
  put_text(image, plist);
  const std::uint64_t signature_offset = image.size();
  FixtureBytes signature;
  // The signature covers the data and the property list, so it is made once the list is in place
  // and before the trailer is added.
  if (signed_image) signature = signature_for(image);
  image.insert(image.end(), signature.begin(), signature.end());

  FixtureBytes koly;
  put_text(koly, "koly");
  put32(koly, 4);    // version
  put32(koly, 512);  // header size
  put32(koly, 1);    // flags
  put64(koly, 0);    // running data fork offset
  put64(koly, 0);    // data fork offset
  put64(koly, data_length);
  put64(koly, 0);  // resource fork
  put64(koly, 0);
  put32(koly, 1);  // segment number
  put32(koly, 1);  // segment count
  for (int word = 0; word < 4; ++word) put32(koly, 0x5eed0000U + static_cast<std::uint32_t>(word));
  put_checksum(koly, crc);
  put64(koly, plist_offset);
  put64(koly, plist.size());
  for (int word = 0; word < 8; ++word) put64(koly, 0);
  put64(koly, signed_image ? signature_offset : 0);
  put64(koly, signature.size());
  for (int word = 0; word < 5; ++word) put64(koly, 0);
  // This second checksum is taken over the big-endian bytes of the partition checksum, not over
  // the image.
  FixtureBytes crc_bytes;
  put32(crc_bytes, crc);
  put_checksum(koly, crc_of(crc_bytes));
  put32(koly, 1);  // image variant
  put64(koly, sectors);
  for (int word = 0; word < 3; ++word) put32(koly, 0);
  // The trailer fields add up to exactly 512 bytes, the size stated in the trailer itself, so it
  // can be found 512 bytes before the end. A changed field width has to be balanced elsewhere in
  // it.
  image.insert(image.end(), koly.begin(), koly.end());
  return image;
}

std::filesystem::path build_disk_image(const std::filesystem::path& folder, const std::string& name) {
  const auto content = folder / (name + "-content");
  write_file(content / "README.txt", "fixture disk image " + name + "\n");
  const auto iso = folder / (name + ".iso");
  run_tool("genisoimage", {"-quiet", "-V", "FIXTURE", "-o", iso.string(), content.string()});
  const std::string iso_bytes = read_file(iso);
  const FixtureBytes image = disk_image_bytes(FixtureBytes(iso_bytes.begin(), iso_bytes.end()));
  const auto output = folder / (name + ".dmg");
  write_file(output, std::string(image.begin(), image.end()));
  return output;
}

std::vector<std::string> oracle_record_names(std::string_view kind, const std::filesystem::path& file) {
  const std::string output = run_tool(
      "/usr/bin/python3",
      {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/record_names.py", std::string(kind), file.string()});
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// The ticket travels as hexadecimal text because a command-line argument ends at the first NUL,
// and tickets from fake_ticket contain one.
std::string oracle_staple_records(const std::filesystem::path& package, std::string_view ticket) {
  return run_tool("/usr/bin/python3", {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/staple_records.py",
                                       package.string(), hex(FixtureBytes(ticket.begin(), ticket.end()))});
}

}  // namespace tollimerra::testing
