/*
 * Feeds hand-built bytes to the readers of code signatures, Mach-O files, disk images and flat
 * packages, and checks the record names, offsets and tickets that come back. Expected names are
 * mostly worked out beside the reader, by hashing the same code directory or table of contents in
 * the test. The builders nest: a code directory goes into a super blob, that into a thin Mach-O
 * file, and that into a universal one, so a changed size in an inner builder shifts the fixed byte
 * positions used further out. Refusals are compared by their exact text, so rewording a reader's
 * error breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "services/stapling/code_signature.hpp"
#include "services/stapling/macho.hpp"
#include "services/stapling/record_name.hpp"
#include "services/stapling/udif.hpp"
#include "services/stapling/xar.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::stapling {
namespace {

using testing::FixtureBytes;

// Code signature blobs and the universal header are big-endian, while the thin Mach-O header and
// its load commands are written little-endian here, so the two helpers are not interchangeable.
void put32(Bytes& bytes, std::uint32_t value) { append_big_endian_32(bytes, value); }
void put32_little(Bytes& bytes, std::uint32_t value) { append_little_endian_32(bytes, value); }

// A code directory whose hash type byte is `type`; `filler` makes blobs differ.
Bytes directory(std::uint8_t type, std::uint8_t filler) {
  Bytes blob;
  put32(blob, code_directory_magic);
  put32(blob, 64);
  // Magic and length already take 8 bytes, so this adds 56 filler bytes and reaches the length of
  // 64 written above. The hash type can only be set afterwards, since byte 37 does not exist
  // before.
  blob.resize(64, filler);
  blob[37] = type;
  return blob;
}

// Builds the expected name from the hash type and the digest. The algorithm is passed apart from
// the type because type 3 is a SHA-256 digest under its own number. An algorithm other than the
// three handled here leaves the digest empty.
std::string sha_name(const char* algorithm, int type, const Bytes& blob) {
  std::string digest;
  if (std::string(algorithm) == "sha256") digest = crypto::sha256_hex(blob);
  if (std::string(algorithm) == "sha1") digest = crypto::hex_encode(stapling::digest(HashType::Sha1, blob));
  if (std::string(algorithm) == "sha384") {
    digest = crypto::hex_encode(stapling::digest(HashType::Sha384, blob));
  }
  // 40 hex digits are 20 bytes: a SHA-1 digest fits whole, while SHA-256 keeps 40 of its 64 digits
  // and SHA-384 40 of its 96.
  return "2/" + std::to_string(type) + "/" + digest.substr(0, 40);
}

// The rows fix the ranking SHA-1, truncated SHA-256, SHA-256, SHA-384 from weakest to strongest.
// Position does not decide: SHA-256 wins from slot 0 over SHA-1 in 0x1001, and also from 0x1002
// over the truncated type in slot 0.
TEST(CodeSignature, TheStrongestCodeDirectoryNamesTheRecord) {
  const Bytes sha1 = directory(1, 0x11);
  const Bytes sha256 = directory(2, 0x22);
  const Bytes truncated = directory(3, 0x33);
  const Bytes sha384 = directory(4, 0x44);
  struct Case {
    std::vector<SignatureBlob> blobs;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{{0, sha1}}, sha_name("sha1", 1, sha1)},
      {{{0, sha1}, {0x1000, sha256}}, sha_name("sha256", 2, sha256)},
      {{{0, sha256}, {0x1001, sha1}}, sha_name("sha256", 2, sha256)},
      {{{0, sha1}, {0x1004, truncated}}, sha_name("sha256", 3, truncated)},
      {{{0, truncated}, {0x1002, sha256}}, sha_name("sha256", 2, sha256)},
      {{{0, sha256}, {0x1000, sha1}, {0x1003, sha384}}, sha_name("sha384", 4, sha384)},
      // A code directory outside the primary and alternate slots is not one.
      {{{0, sha1}, {0x1005, sha384}, {2, sha256}}, sha_name("sha1", 1, sha1)},
  };
  for (const auto& [blobs, expected] : cases) {
    auto parsed = parse_super_blob(build_super_blob(blobs));
    ASSERT_TRUE(parsed) << parsed.error();
    auto name = code_directory_record_name(*parsed);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, expected);
  }
  // Slot 2 holds a well-formed code directory, yet without one in slot 0 or an alternate slot the
  // file counts as not signed.
  EXPECT_EQ(code_directory_record_name({{2, sha256}}).error().text, "not signed");
}

TEST(CodeSignature, RebuildingKeepsEveryBlobAndSortsTheIndex) {
  const Bytes cd = directory(2, 0x22);
  const std::string ticket_text = testing::fake_ticket("a");
  const Bytes ticket = wrap_blob(view_of(ticket_text));
  // The types go in from highest to lowest, so the ascending order checked below can only come
  // from sorting. The wrapper with an empty payload must survive as a blob of its own.
  const Bytes super = build_super_blob({{0x10002, ticket}, {0x10000, wrap_blob({})}, {0, cd}});
  auto blobs = parse_super_blob(super);
  ASSERT_TRUE(blobs) << blobs.error();
  ASSERT_EQ(blobs->size(), 3U);
  EXPECT_EQ((*blobs)[0].type, 0U);
  EXPECT_EQ((*blobs)[0].bytes, cd);
  EXPECT_EQ((*blobs)[1].type, 0x10000U);
  EXPECT_EQ((*blobs)[2].type, 0x10002U);
  EXPECT_EQ((*blobs)[2].bytes, ticket);
  // Bytes 4 to 7 hold the length of the whole super blob, header and index included, not just of
  // the blobs.
  EXPECT_EQ(big_endian_32(super, 4), super.size());
  auto payload = wrapped_payload(*blobs, ticket_slot);
  ASSERT_TRUE(payload);
  EXPECT_EQ(std::string(payload->begin(), payload->end()), testing::fake_ticket("a"));
  // Slot 0 is present but holds a bare code directory instead of a wrapper, so it has no payload
  // to give.
  EXPECT_FALSE(wrapped_payload(*blobs, 0));
}

TEST(CodeSignature, DamagedSuperBlobsAreRefused) {
  // With one blob the layout is fixed: magic, length and count in bytes 0 to 11, one index entry
  // of type and offset in 12 to 19, and the code directory from 20 on. The positions patched below
  // depend on it.
  const Bytes good = build_super_blob({{0, directory(2, 1)}});
  std::vector<Bytes> damaged;
  damaged.push_back(Bytes(good.begin(), good.begin() + 8));  // cut inside the header
  damaged.push_back(Bytes(good.begin(), good.end() - 1));    // length beyond the bytes
  Bytes wrong_magic = good;
  wrong_magic[3] = 0xc1;
  damaged.push_back(wrong_magic);
  Bytes huge_count = good;
  // Sets the top byte of the count, so the header claims 0x7f000001 index entries where one
  // exists.
  huge_count[8] = 0x7f;
  damaged.push_back(huge_count);
  Bytes offset_outside = good;
  offset_outside[16] = 0x7f;
  damaged.push_back(offset_outside);
  Bytes blob_too_long = good;
  // Byte 26 is the third byte of the inner blob's length, which turns 64 (0x40) into 0x7f40, or
  // 32576, far past the end.
  blob_too_long[20 + 6] = 0x7f;
  damaged.push_back(blob_too_long);
  for (const auto& bytes : damaged) {
    auto parsed = parse_super_blob(bytes);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, "damaged code signature");
  }
}

// A 64-bit little-endian Mach-O with the given load commands after the header.
Bytes thin_macho(const std::vector<Bytes>& commands, std::size_t padding = 64) {
  Bytes file;
  put32_little(file, 0xfeedfacf);
  put32_little(file, 0x0100000c);  // arm64
  put32_little(file, 0);
  put32_little(file, 2);  // executable
  std::uint32_t size = 0;
  for (const auto& command : commands) size += static_cast<std::uint32_t>(command.size());
  // Command count and total command size must agree with what is appended below, because a reader
  // finds the end of the commands from them. The eight words of the header make 32 bytes, so the
  // first command starts at 32.
  put32_little(file, static_cast<std::uint32_t>(commands.size()));
  put32_little(file, size);
  put32_little(file, 0);
  put32_little(file, 0);
  for (const auto& command : commands) file.insert(file.end(), command.begin(), command.end());
  file.resize(file.size() + padding, 0);
  return file;
}

// The offset counts from the start of the thin file, even when that file sits inside a universal
// one.
Bytes code_signature_command(std::uint32_t offset, std::uint32_t size) {
  Bytes command;
  put32_little(command, 0x1d);
  put32_little(command, 16);
  put32_little(command, offset);
  put32_little(command, size);
  return command;
}

// Placed ahead of the signature command, it makes the reader step over a command by its stated
// size of 24.
Bytes other_command() {
  Bytes command;
  put32_little(command, 0x32);  // build version
  put32_little(command, 24);
  command.resize(24, 0);
  return command;
}

TEST(MachO, SignaturesOfThinAndUniversalFiles) {
  const Bytes signature = build_super_blob({{0, directory(2, 7)}});
  Bytes thin =
      thin_macho({other_command(), code_signature_command(256, static_cast<std::uint32_t>(signature.size()))}, 0);
  // Header and commands end at 32 + 24 + 16 = 72; zeros fill up to 256, where the command says the
  // signature starts.
  thin.resize(256, 0);
  thin.insert(thin.end(), signature.begin(), signature.end());
  auto names = macho_record_names(MemorySource(thin));
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{sha_name("sha256", 2, directory(2, 7))});

  // Two slices, the second at 4096, in a 32-bit fat header.
  Bytes fat;
  put32(fat, 0xcafebabe);
  put32(fat, 2);
  for (std::uint32_t offset : {1024U, 4096U}) {
    put32(fat, 0x0100000c);
    put32(fat, 0);
    put32(fat, offset);
    put32(fat, static_cast<std::uint32_t>(thin.size()));
    put32(fat, 12);
  }
  // The fat header and two 20-byte entries take 48 bytes; the zeros up to 1024 put the first slice
  // where its entry points.
  fat.resize(1024, 0);
  fat.insert(fat.end(), thin.begin(), thin.end());
  fat.resize(4096, 0);
  fat.insert(fat.end(), thin.begin(), thin.end());
  auto signatures = embedded_signatures(MemorySource(fat));
  ASSERT_TRUE(signatures) << signatures.error();
  ASSERT_EQ(signatures->size(), 2U);
  // Offsets come back relative to the whole file: slice start plus the offset in the slice, here
  // 1280 and 4352.
  EXPECT_EQ((*signatures)[0].offset, 1024U + 256U);
  EXPECT_EQ((*signatures)[1].offset, 4096U + 256U);
  EXPECT_EQ((*signatures)[1].size, signature.size());
}

TEST(MachO, UnsignedDamagedAndForeignFilesFailWithTheirReason) {
  const Bytes unsigned_file = thin_macho({other_command()});
  Bytes signature_outside = thin_macho({code_signature_command(4000, 16)});
  Bytes truncated_commands = thin_macho({other_command()}, 0);
  // The header still promises 24 bytes of commands from byte 32, but only 8 of them remain.
  truncated_commands.resize(40);
  Bytes command_size_zero = thin_macho({other_command()});
  // Clears the low byte of the command's size, turning 24 into 0. A walk that trusted it would
  // stay on the same command forever.
  command_size_zero[32 + 4] = 0;
  Bytes java_class;
  put32(java_class, 0xcafebabe);
  put32(java_class, 0x00000034);  // a class file version, far too many slices
  Bytes fat_slice_outside;
  put32(fat_slice_outside, 0xcafebabe);
  put32(fat_slice_outside, 1);
  // The entry claims 9999 bytes from offset 64 in a file of 128 bytes.
  for (std::uint32_t word : {0x0100000cU, 0U, 64U, 9999U, 12U}) put32(fat_slice_outside, word);
  fat_slice_outside.resize(128, 0);
  struct Case {
    Bytes file;
    std::string reason;
  };
  const std::vector<Case> cases{
      {unsigned_file, "not signed"},
      {signature_outside, "damaged Mach-O file"},
      {truncated_commands, "damaged Mach-O file"},
      {command_size_zero, "damaged Mach-O file"},
      {Bytes{'#', '!', '/', 'b', 'i', 'n'}, "unsupported file type"},
      {Bytes{}, "unsupported file type"},
      {java_class, "unsupported file type"},
      {fat_slice_outside, "damaged Mach-O file"},
  };
  for (const auto& [file, reason] : cases) {
    auto names = macho_record_names(MemorySource(file));
    ASSERT_FALSE(names) << reason;
    EXPECT_EQ(names.error().text, reason);
  }
}

FixtureBytes partition() {
  FixtureBytes bytes(8192);
  // 7 is odd, so the values pass through all 256 bytes before they repeat.
  for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<std::uint8_t>(index * 7);
  return bytes;
}

TEST(DiskImage, TheTrailerLocatesTheSignature) {
  const FixtureBytes image = testing::disk_image_bytes(partition());
  const MemorySource source{Bytes(image)};
  auto layout = read_disk_image_layout(source);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->trailer_offset, image.size() - 512);
  EXPECT_EQ(layout->signature_offset + layout->signature_length, layout->trailer_offset);
  auto blobs = parse_super_blob(*source.read(layout->signature_offset, layout->signature_length));
  ASSERT_TRUE(blobs) << blobs.error();
  // The SHA-256 directory of the first alternate slot wins over the SHA-1 one.
  EXPECT_TRUE(code_directory_record_name(*blobs)->starts_with("2/2/"));

  // The length field takes bytes 304 to 311. Eight different byte values show a wrong byte order
  // at once, and the two comparisons after it prove that nothing around the field changed.
  const Bytes trailer = trailer_with_signature_length(*layout, 0x0102030405060708ULL);
  EXPECT_EQ(big_endian_64(trailer, 304), 0x0102030405060708ULL);
  EXPECT_TRUE(std::equal(trailer.begin(), trailer.begin() + 304, layout->trailer.begin()));
  EXPECT_TRUE(std::equal(trailer.begin() + 312, trailer.end(), layout->trailer.begin() + 312));
}

TEST(DiskImage, UnsignedForeignAndInconsistentImagesAreRefused) {
  const FixtureBytes unsigned_image = testing::disk_image_bytes(partition(), false);
  FixtureBytes gap = testing::disk_image_bytes(partition());
  // The trailer's own fields stay as they were, so the signature now ends 16 bytes before the
  // trailer begins.
  gap.insert(gap.end() - 512, 16, 0);  // bytes between the signature and the trailer
  struct Case {
    FixtureBytes file;
    std::string reason;
  };
  const std::vector<Case> cases{
      {unsigned_image, "not signed"},
      {gap, "damaged disk image"},
      {partition(), "unsupported file type"},
      {FixtureBytes(100, 0), "unsupported file type"},
  };
  for (const auto& [file, reason] : cases) {
    auto layout = read_disk_image_layout(MemorySource(Bytes(file)));
    ASSERT_FALSE(layout) << reason;
    EXPECT_EQ(layout.error().text, reason);
  }
}

Bytes file_bytes(const std::filesystem::path& path) {
  const std::string text = testing::read_file(path);
  return {text.begin(), text.end()};
}

TEST(FlatPackage, TheTableOfContentsChecksumNamesTheRecord) {
  const testing::TempDirectory folder;
  struct Case {
    std::string style;
    HashType type;
  };
  for (const auto& [style, type] : std::vector<Case>{{"sha256", HashType::Sha256}, {"sha512", HashType::Sha512}}) {
    const Bytes package = file_bytes(testing::build_package(folder.path(), style, style));
    // Header 64 bytes, then the compressed table of contents.
    const std::uint64_t compressed = *big_endian_64(package, 8);
    // The digest covers the table of contents in its compressed form, as stored, not the XML
    // inside.
    const Bytes expected_digest = digest(type, ByteView(package).subspan(64, compressed));
    auto name = package_record_name(MemorySource(package));
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, record_name(type, expected_digest));
    // "2/2/" or its SHA-512 counterpart takes 4 characters; the digest is cut to 40 digits for
    // both types.
    EXPECT_EQ(name->size(), 4 + 40U);

    Bytes tampered = package;
    // The table itself stays intact, so only comparing it with the checksum stored right behind it
    // can reveal the change.
    tampered[64 + compressed] ^= 1U;  // the stored checksum
    EXPECT_EQ(package_record_name(MemorySource(tampered)).error().text, "damaged package");
  }
  EXPECT_EQ(package_record_name(MemorySource(Bytes{'P', 'K', 3, 4})).error().text, "unsupported file type");
}

TEST(FlatPackage, StapleSuffixIsReadBackAndAnythingElseIsNoStaple) {
  const std::string ticket = testing::fake_ticket("pkg");
  const Bytes ticket_bytes(ticket.begin(), ticket.end());
  const Bytes content(100, 0x5a);
  Bytes stapled = content;
  const Bytes suffix = package_staple_suffix(ticket_bytes);
  stapled.insert(stapled.end(), suffix.begin(), suffix.end());

  // "t8lr", u16 version 1, u16 type, u32 length, u32 reserved: the
  // terminator, the ticket, then the ticket's record with its length.
  ASSERT_EQ(suffix.size(), 32 + ticket.size());
  const auto length = static_cast<std::uint8_t>(ticket.size());
  // The expected record below has room for the length in one byte only, so the fake ticket must
  // stay under 256 bytes.
  ASSERT_EQ(length, ticket.size());
  EXPECT_EQ(Bytes(suffix.begin(), suffix.begin() + 16),
            Bytes({'t', '8', 'l', 'r', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(suffix.end() - 16, suffix.end()),
            Bytes({'t', '8', 'l', 'r', 1, 0, 2, 0, length, 0, 0, 0, 0, 0, 0, 0}));

  auto staple = read_package_staple(MemorySource(stapled));
  ASSERT_TRUE(staple && *staple);
  // The staple begins where the content ends, so cutting the file here gives back the package
  // without it.
  EXPECT_EQ((*staple)->content_end, content.size());
  EXPECT_EQ((*staple)->ticket, ticket_bytes);
  EXPECT_EQ((*staple)->layout, StapleLayout::Current);

  // A staple written by an earlier release is found, to be replaced.
  Bytes earlier = content;
  const FixtureBytes earlier_suffix = testing::earlier_layout_staple(ticket);
  earlier.insert(earlier.end(), earlier_suffix.begin(), earlier_suffix.end());
  auto found_earlier = read_package_staple(MemorySource(earlier));
  ASSERT_TRUE(found_earlier && *found_earlier);
  EXPECT_EQ((*found_earlier)->content_end, content.size());
  EXPECT_EQ((*found_earlier)->ticket, ticket_bytes);
  EXPECT_EQ((*found_earlier)->layout, StapleLayout::Earlier);

  Bytes wrong_length = stapled;
  // Eight bytes from the end is the low byte of the closing record's length, which is now off by
  // one.
  wrong_length[wrong_length.size() - 8] ^= 1U;
  Bytes no_terminator = stapled;
  no_terminator[content.size()] = 'T';
  Bytes type_zero = stapled;
  // Ten bytes from the end is the low byte of the closing record's type, changed from 2 to 0.
  type_zero[type_zero.size() - 10] = 0;
  Bytes mixed_layouts = earlier;
  // The start of the suffix now follows the current layout and its end the earlier one; the two
  // halves must agree to count as a staple.
  std::copy(suffix.begin(), suffix.begin() + 16, mixed_layouts.begin() + static_cast<std::ptrdiff_t>(content.size()));
  for (const Bytes& file : {content, wrong_length, no_terminator, type_zero, mixed_layouts, Bytes{}}) {
    auto found = read_package_staple(MemorySource(file));
    // Having no staple is a successful read with an empty result, not an error, and this holds for
    // an empty file too.
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
  }
}

}  // namespace
}  // namespace tollimerra::stapling
