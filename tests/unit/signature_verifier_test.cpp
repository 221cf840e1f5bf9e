// The verifier against Apple's own signature: the universal `cat` that Apple
// signed (see tests/fixtures/signed/README.md), whole and damaged at test
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/signing/signature_verifier.hpp"
#include "services/signing/trust_roots.hpp"
#include "services/stapling/code_signature.hpp"
#include "services/stapling/macho.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using stapling::big_endian_32;
using stapling::Bytes;
using stapling::MemorySource;
using namespace std::chrono_literals;

// Built on the source folder set at compile time, so the tests do not depend on the working
// directory.
std::string fixture_path(const std::string& name) {
  return std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/fixtures/signed/" + name;
}

Bytes fixture(const std::string& name) {
  const std::string text = testing::read_file(fixture_path(name));
  return {text.begin(), text.end()};
}

// Trust consists of the one root certificate from the fixtures, so results do not depend on the
// certificates installed on the machine.
VerificationTrust apple_trust() { return {{fixture("AppleIncRootCertificate.cer")}}; }

// 2026-12-18, after both of the fixture's signing certificates expired.
const auto after_expiry = std::chrono::system_clock::from_time_t(1797566400);

// Where the universal fixture's architectures and their signatures lie, read
// with the stapler's Mach-O reader.
struct Layout {
  // Both vectors share one index, the position in the file's architecture table: 0 is x86_64 and 1
  // is arm64e in this fixture. Signature offsets count from the start of the whole file, not of
  // the slice.
  std::vector<stapling::EmbeddedSignature> signatures;
  std::vector<std::uint64_t> slice_offsets;
};

// Results are dereferenced unchecked, so this is for the intact universal fixture and not for thin
// or damaged copies.
Layout layout_of(const Bytes& file) {
  Layout layout;
  layout.signatures = *stapling::embedded_signatures(MemorySource(file));
  // A universal file has an 8-byte header and then 20-byte entries, each with its slice offset 8
  // bytes in. For index 1 that is read at 8 + 20 + 8 = 36. This relies on the signatures being
  // listed in table order.
  for (std::size_t index = 0; index < layout.signatures.size(); ++index) {
    layout.slice_offsets.push_back(*big_endian_32(file, 8 + 20 * index + 8));
  }
  return layout;
}

// The offset in the file of the blob in `slot` of the signature at `signature`.
std::size_t blob_offset(const Bytes& file, std::uint64_t signature, std::uint32_t slot) {
  // The signature begins with a 4-byte magic and a 4-byte length, so the count of blobs is at 8
  // and the index starts at 12.
  const std::uint32_t count = *big_endian_32(file, signature + 8);
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    // An index entry is 8 bytes, slot number then offset, so entry 2 is at signature + 28. The
    // offset counts from the start of the signature and has to be added to it.
    const std::size_t at = signature + 12 + 8 * entry;
    if (*big_endian_32(file, at) == slot) return signature + *big_endian_32(file, at + 4);
  }
  ADD_FAILURE() << "no blob in slot " << slot;
  // ADD_FAILURE has already failed the test but does not leave the function, so some value must be
  // returned.
  return 0;
}

// Both parts must match within one problem. Otherwise a fault reported for the other architecture
// could satisfy a case.
bool mentions(const std::vector<std::string>& problems, const std::string& architecture, const std::string& words) {
  return std::ranges::any_of(problems, [&](const std::string& problem) {
    return problem.starts_with(architecture) && problem.find(words) != std::string::npos;
  });
}

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += problem + "\n";
  return text;
}

TEST(SignatureVerifier, AcceptsApplesUniversalPlatformBinaryAfterItsCertificatesExpired) {
  const auto report = verify_code_signature(MemorySource(fixture("cat-macos-arm64")), apple_trust(), after_expiry);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_TRUE(report->valid) << joined(report->problems);
  EXPECT_EQ(report->problems, std::vector<std::string>{});
  EXPECT_EQ(report->identifier, "com.apple.cat");
  EXPECT_EQ(report->team_id, "");
  // Listed from the signing certificate up to the root.
  EXPECT_EQ(
      report->authorities,
      (std::vector<std::string>{"Software Signing", "Apple Code Signing Certification Authority", "Apple Root CA"}));
  // Without a timestamp there is no proof of when the signing took place, so the file is accepted
  // on the certificates alone although they have expired by now.
  EXPECT_EQ(report->timestamp, std::nullopt);
  EXPECT_FALSE(report->runtime);
}

TEST(SignatureVerifier, AcceptsOneArchitectureCutOutOfTheUniversalFile) {
  const Bytes universal = fixture("cat-macos-arm64");
  const Layout layout = layout_of(universal);
  const std::uint64_t start = layout.slice_offsets[0];
  // The cut runs from the start of the slice to the end of its signature. Offsets inside a slice
  // count from the slice's own start, so the copy stands as a complete file.
  const std::uint64_t end = layout.signatures[0].offset + layout.signatures[0].size;
  Bytes thin(universal.begin() + static_cast<std::ptrdiff_t>(start),
             universal.begin() + static_cast<std::ptrdiff_t>(end));

  auto report = verify_code_signature(MemorySource(thin), apple_trust(), after_expiry);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_TRUE(report->valid) << joined(report->problems);
  EXPECT_EQ(report->identifier, "com.apple.cat");

  // A thin file's problems name no architecture.
  thin[0x1000 + 7] ^= 0x01;
  report = verify_code_signature(MemorySource(thin), apple_trust(), after_expiry);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->valid);
  // Exactly one problem: the code directory is untouched, so its signature still verifies and just
  // the page's hash is off.
  ASSERT_EQ(report->problems.size(), 1U) << joined(report->problems);
  EXPECT_EQ(report->problems.front(), "code page 1 does not match its hash");
}

TEST(SignatureVerifier, DamagedCopiesAreInvalidWithTheirProblemNamed) {
  const Bytes original = fixture("cat-macos-arm64");
  const Layout layout = layout_of(original);
  const std::uint64_t x86_signature = layout.signatures[0].offset;
  const std::uint64_t arm_signature = layout.signatures[1].offset;
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    std::string architecture;
    std::string problem;
    // The defaults let the cases that damage the file leave these two out; the last two cases
    // leave the file whole and change the trust or the clock instead.
    VerificationTrust trust = apple_trust();
    std::chrono::system_clock::time_point now = after_expiry;
  };
  // Flipping bits with ^= is sure to change a byte, whatever its value. Offset 0x2000 + 100 in a
  // slice falls in page 2, and the byte just before a signature is the last one of the signed
  // code, here in page 8. A changed identifier shows up as a wrong message digest, because the CMS
  // signature covers the code directory that holds it.
  const std::vector<Case> cases{
      {"code page of x86_64", [&](Bytes& file) { file[layout.slice_offsets[0] + 0x2000 + 100] ^= 0x80; },
       "x86_64: ", "code page 2 does not match its hash"},
      {"last, partial code page of arm64e", [&](Bytes& file) { file[arm_signature - 1] ^= 0x01; },
       "arm64e: ", "code page 8 does not match its hash"},
      {"identifier in the code directory",
       [&](Bytes& file) { file[blob_offset(file, x86_signature, 0) + 88 + 4] ^= 0x20; },
       "x86_64: ", "message digest does not match the code directory"},
      {"CMS signature value",
       [&](Bytes& file) {
         // Apple's encoder writes BER with indefinite lengths: the blob ends
         // in end-of-contents zeros, and the last byte before them is the
         // signature value's.
         const std::size_t cms = blob_offset(file, arm_signature, 0x10000);
         // The length at cms + 4 counts the whole blob with its 8-byte header, so the last byte is
         // at cms + length - 1.
         std::size_t last = cms + *big_endian_32(file, cms + 4) - 1;
         while (file[last] == 0) --last;
         file[last] ^= 0x01;
       },
       "arm64e: ", "the CMS signature does not verify"},
      {"requirements blob", [&](Bytes& file) { file[blob_offset(file, x86_signature, 2) + 20] ^= 0x01; },
       "x86_64: ", "the requirements blob does not match its hash"},
      {"signature cut short", [&](Bytes& file) { file.resize(blob_offset(file, arm_signature, 0x10000) + 100); },
       "arm64e: ", "the file ends before"},
      {"signature without its CMS blob",
       [&](Bytes& file) {
         // Renumbering the CMS blob's slot leaves an ad hoc signature.
         const std::uint32_t count = *big_endian_32(file, x86_signature + 8);
         for (std::uint32_t entry = 0; entry < count; ++entry) {
           const std::size_t at = x86_signature + 12 + 8 * entry;
           // Slot 0x10000 is stored big-endian as 00 01 00 00. Setting the second byte to 2 makes
           // it 0x20000, so no CMS blob is found while the count, offsets and other blobs stay as
           // they were.
           if (*big_endian_32(file, at) == 0x10000) file[at + 1] = 0x02;
         }
       },
       "x86_64: ", "ad hoc"},
      {"trust without Apple's root", [](Bytes&) {}, "arm64e: ", "not trusted", VerificationTrust{}},
      {"clock before the signing certificate was issued", [](Bytes&) {}, "x86_64: ", "not yet valid", apple_trust(),
       std::chrono::system_clock::from_time_t(1577836800)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh copy for each case, so that damage does not add up.
    Bytes damaged = original;
    test.damage(damaged);
    const auto report = verify_code_signature(MemorySource(damaged), test.trust, test.now);
    // Damage is reported as problems in a report, not as an error; even the file that was cut
    // short gets a report.
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_FALSE(report->valid);
    // Searches for the expected problem instead of comparing the whole list, since one fault may
    // lead to several.
    EXPECT_TRUE(mentions(report->problems, test.architecture, test.problem)) << joined(report->problems);
  }
}

TEST(SignatureVerifier, BundleFilesAreComparedWithTheirSlotsOnlyWhenGiven) {
  // Apple's `cat` is no bundle: its directory has two special slots, the
  // Info.plist slot holding zeros. Handing it an Info.plist must fail.
  const auto file = MemorySource(fixture("cat-macos-arm64"));
  // The same file passes without a bundle context in the first test, so the failure here comes
  // from the Info.plist handed in.
  const auto report = verify_code_signature(
      file, apple_trust(), after_expiry, BundleContext{.info_plist = Bytes{'<', 'p', '/', '>'}, .code_resources = {}});
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->valid);
  EXPECT_TRUE(mentions(report->problems, "x86_64: ", "Info.plist does not match")) << joined(report->problems);
}

TEST(SignatureVerifier, RefusesWhatIsNotMachO) {
  struct Case {
    std::string name;
    Bytes content;
  };
  // A Java class file begins with the same four bytes as a universal Mach-O file. The next four,
  // its version, would read as 0x34 = 52 architectures, so the magic alone does not settle the
  // type.
  const std::vector<Case> cases{
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"Java class", Bytes{0xca, 0xfe, 0xba, 0xbe, 0x00, 0x00, 0x00, 0x34}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto report = verify_code_signature(MemorySource(test.content), apple_trust(), after_expiry);
    // No report at all, unlike a damaged Mach-O file, which gets one with valid set to false.
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, ErrorKind::Unsupported);
  }
}

TEST(TrustRoots, PemCertificatesBecomeTheirDerForm) {
  const std::string pem = testing::read_file(fixture_path("AppleIncRootCertificate.pem"));
  const Bytes der = fixture("AppleIncRootCertificate.cer");
  // The same certificate twice must give two entries: blocks are read one after another and
  // duplicates are kept.
  const auto both = certificates_from_pem(pem + pem);
  ASSERT_TRUE(both) << both.error().text;
  EXPECT_EQ(*both, (std::vector<Bytes>{der, der}));

  std::string damaged = pem;
  // Picks a letter that differs from the one there, so the text is changed in either case.
  damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
  // An exclamation mark is not in the base64 alphabet, so the body cannot be decoded.
  damaged.insert(200, "!!");
  struct Case {
    std::string name;
    std::string text;
  };
  // The damaged certificate follows a good one, and still the whole text is refused; the good one
  // is not returned on its own. A text without any certificate is an error too, not an empty list.
  const std::vector<Case> refused{{"empty", ""}, {"no certificate", "hello\n"}, {"damaged body", pem + damaged}};
  for (const auto& test : refused) {
    SCOPED_TRACE(test.name);
    const auto read = certificates_from_pem(test.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::Malformed);
  }
}

}  // namespace
}  // namespace tollimerra::signing
