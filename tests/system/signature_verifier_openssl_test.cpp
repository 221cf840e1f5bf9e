// The verifier against signatures made by code nobody here wrote: a CMS
// signature from `openssl cms -sign` over a code directory laid out here, and
// a secure timestamp from `openssl ts -reply`, under the throwaway chain of
// tests/support/make_signing_chain.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include "services/crypto/crypto.hpp"
#include "services/signing/signature_verifier.hpp"
#include "services/stapling/code_signature.hpp"
#include "services/stapling/record_name.hpp"
#include "support/child_process.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using stapling::append_big_endian_32;
using stapling::append_little_endian_32;
using stapling::Bytes;
using stapling::MemorySource;
using testing::run_child;
using testing::TempDirectory;

// The code directory stores this as a power of two: 12, as 1 << 12 is 4096. That byte in
// code_directory has to change with it.
constexpr std::uint32_t page_size = 4096;
// Three whole pages and a partial one.
constexpr std::uint32_t code_size = 3 * page_size + 1000;
constexpr std::uint32_t runtime_flag = 0x10000;
// The room the load command reserves for the signature: the code pages hash
// the command, so its size is fixed before the signature is made, as a
// signer does, and the signature is padded to it.
constexpr std::uint32_t signature_room = 16384;

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// ASSERT_EQ returns from this helper only, so the calling function runs on after a failed command.
// The failure message reads the second argument, so a command needs at least two.
void run_or_fail(const std::vector<std::string>& arguments) {
  const auto result = run_child(arguments);
  ASSERT_EQ(result.exit_status, 0) << arguments.front() << " " << arguments.at(1) << ": " << result.standard_error;
}

// The code of a thin arm64 executable up to where its signature begins: the
// Mach-O header, one LC_CODE_SIGNATURE command, and filler.
Bytes executable_code() {
  // Mach-O fields of an arm64 file are little-endian, unlike the signing blobs below. The eight
  // header words take 32 bytes; 1 and 16 are the number of load commands and their size in bytes.
  Bytes code;
  for (const std::uint32_t word : {0xfeedfacfU, 0x0100000cU, 0U, 2U, 1U, 16U, 0U, 0U})
    append_little_endian_32(code, word);
  // The command says where the signature starts and how long it is: offset 13288, which is
  // code_size, and 16384 bytes. The filler after it starts at byte 48 with 48 * 7 + 3 = 339, cut
  // to 83.
  for (const std::uint32_t word : {0x1dU, 16U, code_size, signature_room}) append_little_endian_32(code, word);
  while (code.size() < code_size) code.push_back(static_cast<std::uint8_t>(code.size() * 7 + 3));
  return code;
}

Bytes empty_requirements() {
  Bytes blob;
  for (const std::uint32_t word : {0xfade0c01U, 12U, 0U}) append_big_endian_32(blob, word);
  return blob;
}

// A code directory (version 0x20400) over `code` with hashes of `type`,
// and special slots for the Info.plist (empty) and the requirements.
Bytes code_directory(const Bytes& code, const std::string& identifier, const std::string& team,
                     const Bytes& requirements, stapling::HashType type = stapling::HashType::Sha256) {
  const auto hash_of = [type](const Bytes& data) { return stapling::digest(type, data); };
  const auto hash_size = static_cast<std::uint32_t>(hash_of({}).size());
  // Nine words, four single bytes and twelve more words: 36 + 4 + 48 = 88. A field added below
  // must be counted here too, as the other offsets build on it.
  const std::uint32_t header_size = 88;
  const std::uint32_t identifier_offset = header_size;
  const std::uint32_t team_offset = identifier_offset + static_cast<std::uint32_t>(identifier.size()) + 1;
  const std::uint32_t special_slots = 2;
  // Points at the hash of the first page, not at the first hash: the special slots lie before it
  // and are counted backwards. For com.example.signed-tool, TEAM123456 and SHA-256 it is 112 + 11
  // + 64 = 187.
  const std::uint32_t hash_offset =
      team_offset + static_cast<std::uint32_t>(team.size()) + 1 + special_slots * hash_size;
  // Rounded up so that the partial page gets a slot: (13288 + 4095) / 4096 = 4.
  const std::uint32_t code_slots = (code_size + page_size - 1) / page_size;
  const std::uint32_t length = hash_offset + code_slots * hash_size;
  Bytes directory;
  for (const std::uint32_t word : {0xfade0c02U, length, 0x20400U, runtime_flag, hash_offset, identifier_offset,
                                   special_slots, code_slots, code_size}) {
    append_big_endian_32(directory, word);
  }
  for (const std::uint8_t byte :
       {static_cast<std::uint8_t>(hash_size), static_cast<std::uint8_t>(type), std::uint8_t{0}, std::uint8_t{12}}) {
    directory.push_back(byte);
  }
  // Only the team offset is set. The zeros are fields not used here, such as the executable
  // segment, and keep the header at the length version 0x20400 calls for.
  for (const std::uint32_t word : {0U, 0U, team_offset, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U}) {
    append_big_endian_32(directory, word);
  }
  directory.insert(directory.end(), identifier.begin(), identifier.end());
  directory.push_back(0);
  directory.insert(directory.end(), team.begin(), team.end());
  directory.push_back(0);
  // Special slots are written from the highest number down, so slot 1 ends right at hash_offset.
  // The requirements hash covers the whole blob, header included.
  const auto requirements_hash = hash_of(requirements);
  directory.insert(directory.end(), requirements_hash.begin(), requirements_hash.end());  // slot 2
  directory.resize(directory.size() + hash_size, 0);                                      // slot 1
  for (std::uint32_t page = 0; page < code_slots; ++page) {
    const auto begin = code.begin() + static_cast<std::ptrdiff_t>(page * page_size);
    // The last page stops at the end of the code: page 3 covers the 1000 bytes from 12288 up to
    // 13288 and is hashed without padding.
    const auto end = code.begin() + static_cast<std::ptrdiff_t>(std::min(code_size, (page + 1) * page_size));
    const auto hash = hash_of(Bytes(begin, end));
    directory.insert(directory.end(), hash.begin(), hash.end());
  }
  return directory;
}

// Turns an OpenSSL free function into a unique_ptr deleter that holds no data. The function must
// return void, so Bio takes BIO_free_all; BIO_free returns int and would not fit.
template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* pointer) const { Free(pointer); }
};
using CmsMessage = std::unique_ptr<CMS_ContentInfo, FreeWith<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Certificate = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, FreeWith<BIO, BIO_free_all>>;

Certificate read_certificate(const std::string& path) {
  const Bio file(BIO_new_file(path.c_str(), "r"));
  return Certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
}

// A detached CMS signature over `primary` whose signed attributes name the
// SHA-256 digest of `alternate` as Apple's hash-agility attribute does.
Bytes sign_naming_alternate(const TempDirectory& chain, const Bytes& primary, const Bytes& alternate) {
  const Certificate leaf = read_certificate(chain.file("application.pem"));
  const Certificate authority = read_certificate(chain.file("developer-id-ca.pem"));
  const Bio key_file(BIO_new_file(chain.file("application.key").c_str(), "r"));
  const PrivateKey key(PEM_read_bio_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  // CMS_BINARY keeps line-end conversion away from the binary directory, CMS_DETACHED leaves the
  // directory out of the message, and CMS_PARTIAL holds back the signing until CMS_final, so that
  // the signer and its attributes can be added first.
  const unsigned int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
  const CmsMessage message(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  // The message owns the signer, so this pointer is not freed here and must not be used after the
  // message is gone.
  CMS_SignerInfo* signer = CMS_add1_signer(message.get(), leaf.get(), key.get(), EVP_sha256(), flags);
  EXPECT_NE(signer, nullptr);
  CMS_add1_cert(message.get(), authority.get());
  // SEQUENCE { OBJECT IDENTIFIER sha256, OCTET STRING digest }
  const auto digest = crypto::sha256(alternate);
  // The DER header in front of the digest: 0x2d is 45, made of 11 bytes for the identifier and 34
  // for the octet string with its 32-byte digest.
  Bytes named{0x30, 0x2d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x04, 0x20};
  named.insert(named.end(), digest.begin(), digest.end());
  // The value is passed as finished DER, tag and length included. It must be added before
  // CMS_final, because the signature covers the signed attributes.
  EXPECT_EQ(CMS_signed_add1_attr_by_txt(signer, "1.2.840.113635.100.9.2", V_ASN1_SEQUENCE, named.data(),
                                        static_cast<int>(named.size())),
            1);
  const Bio content(BIO_new_mem_buf(primary.data(), static_cast<int>(primary.size())));
  EXPECT_EQ(CMS_final(message.get(), content.get(), nullptr, flags), 1);
  unsigned char* encoded = nullptr;
  // With a null output pointer OpenSSL allocates the buffer and the caller frees it. A negative
  // length means failure and becomes an empty result.
  const int length = i2d_CMS_ContentInfo(message.get(), &encoded);
  Bytes result(encoded, encoded + std::max(length, 0));
  OPENSSL_free(encoded);
  return result;
}

CmsMessage read_cms(const Bytes& der) {
  const unsigned char* cursor = der.data();
  return CmsMessage(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
}

// The raw signature octets of the first signer, which are what a secure timestamp is made over.
// The accessors return pointers into `message`, so the bytes are copied out before it is freed.
Bytes signature_value(const Bytes& cms_der) {
  const CmsMessage message = read_cms(cms_der);
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(message.get()), 0);
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
  return {ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value)};
}

// The CMS signature with `token` added as its signer's secure timestamp
// (an unsigned attribute, so the signature itself stays as openssl made it).
Bytes with_timestamp(const Bytes& cms_der, const Bytes& token) {
  const CmsMessage message = read_cms(cms_der);
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(message.get()), 0);
  ASN1_OBJECT* identifier = OBJ_txt2obj("1.2.840.113549.1.9.16.2.14", 1);
  const int added =
      CMS_unsigned_add1_attr_by_OBJ(signer, identifier, V_ASN1_SEQUENCE, token.data(), static_cast<int>(token.size()));
  ASN1_OBJECT_free(identifier);
  EXPECT_EQ(added, 1);
  unsigned char* encoded = nullptr;
  const int length = i2d_CMS_ContentInfo(message.get(), &encoded);
  Bytes result(encoded, encoded + std::max(length, 0));
  OPENSSL_free(encoded);
  return result;
}

Bytes pem_to_der(const std::string& path) {
  const auto result = run_child({"openssl", "x509", "-in", path, "-outform", "DER"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  return bytes_of(result.standard_output);
}

// OverThisSignature and OverOtherData both yield a properly issued token; only the data it was
// requested for differs.
enum class Stamp { None, OverThisSignature, OverOtherData };

struct ToolOptions {
  std::string directory_team = "TEAM123456";
  Stamp stamp = Stamp::OverThisSignature;
  // The leaf's name in the chain folder: "application" or a variant made by
  // a test.
  std::string signer = "application";
  // A copy of the directory in the first alternate slot, which the CMS
  // signature (without Apple's hash attributes) does not name.
  bool unnamed_alternate = false;
  // A SHA-1 primary directory and a SHA-256 alternate that the signature
  // names in Apple's hash-agility attribute, signed through the library's
  // CMS signer (its command line cannot add that attribute).
  bool named_sha256_alternate = false;
};

class SignatureVerifierOpenssl : public ::testing::Test {
 protected:
  void SetUp() override {
    run_or_fail({"bash", std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/support/make_signing_chain.sh", chain_.file("")});
    // `digests` must list the SHA-256 that signed_tool's query asks for, or the authority refuses
    // the request.
    testing::write_file(chain_ / "ts.cnf",
                        "[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\nserial = " + chain_.file("tsa-serial") +
                            "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
                            "ess_cert_id_alg = sha256\naccuracy = secs:1\n");
    testing::write_file(chain_ / "tsa-serial", "01\n");
    // Only the root is trusted; the verifier has to find the intermediate in the signature itself.
    trust_.roots.push_back(pem_to_der(chain_.file("root.pem")));
  }

  // A thin executable signed by openssl over a code directory laid out here.
  Bytes signed_tool(const ToolOptions& options) {
    const TempDirectory work;
    Bytes code = executable_code();
    const Bytes requirements = empty_requirements();
    // With the named alternate the primary is SHA-1 and `alternate` SHA-256, so the two differ.
    // Otherwise both directories hold the same bytes and `alternate` goes unused.
    const auto primary_type = options.named_sha256_alternate ? stapling::HashType::Sha1 : stapling::HashType::Sha256;
    const Bytes directory =
        code_directory(code, "com.example.signed-tool", options.directory_team, requirements, primary_type);
    const Bytes alternate = code_directory(code, "com.example.signed-tool", options.directory_team, requirements);
    testing::write_file(work / "directory", text_of(directory));
    if (!options.named_sha256_alternate)
      run_or_fail({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", work.file("directory"), "-signer",
                   chain_.file(options.signer + ".pem"), "-inkey", chain_.file(options.signer + ".key"), "-certfile",
                   chain_.file("chain.pem"), "-outform", "DER", "-out", work.file("cms.der")});
    Bytes cms = options.named_sha256_alternate ? sign_naming_alternate(chain_, directory, alternate)
                                               : bytes_of(testing::read_file(work / "cms.der"));
    if (options.stamp != Stamp::None) {
      Bytes stamped = signature_value(cms);
      // One flipped bit gives the token another digest than the signature has, while the token
      // itself stays correctly signed.
      if (options.stamp == Stamp::OverOtherData) stamped.front() ^= 0x01;
      testing::write_file(work / "stamped", text_of(stamped));
      run_or_fail({"openssl", "ts", "-query", "-data", work.file("stamped"), "-sha256", "-cert", "-out",
                   work.file("request.tsq")});
      // -token_out writes the bare token; without it the file would hold the whole response with
      // its status, which is not what the attribute takes.
      run_or_fail({"openssl", "ts", "-reply", "-config", chain_.file("ts.cnf"), "-queryfile", work.file("request.tsq"),
                   "-signer", chain_.file("tsa.pem"), "-inkey", chain_.file("tsa.key"), "-chain",
                   chain_.file("root.pem"), "-token_out", "-out", work.file("token.der")});
      cms = with_timestamp(cms, bytes_of(testing::read_file(work / "token.der")));
    }
    // The directory and the requirements carry a magic and length already; the CMS is plain DER
    // and needs wrap_blob. Slot 0 is the primary directory, 2 the requirements and 0x10000 the
    // signature.
    std::vector<stapling::SignatureBlob> blobs{{0, directory}, {2, requirements}, {0x10000, stapling::wrap_blob(cms)}};
    if (options.unnamed_alternate) blobs.push_back({0x1000, directory});
    if (options.named_sha256_alternate) blobs.push_back({0x1000, alternate});
    Bytes super_blob = stapling::build_super_blob(std::move(blobs));
    // Must hold before the resize, which would otherwise cut the signature off instead of padding
    // it.
    EXPECT_LE(super_blob.size(), signature_room);
    // The file then ends where the load command says: 13288 + 16384 = 29672 bytes.
    super_blob.resize(signature_room, 0);
    code.insert(code.end(), super_blob.begin(), super_blob.end());
    return code;
  }

  TempDirectory chain_;
  VerificationTrust trust_;
};

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += problem + "\n";
  return text;
}

TEST_F(SignatureVerifierOpenssl, AcceptsADeveloperIdSignatureWithItsTimestamp) {
  const Bytes tool = signed_tool({});
  // Taken after signing, as a timestamp dated later than the time of verification counts as a
  // problem.
  const auto now = std::chrono::system_clock::now();
  const auto report = verify_code_signature(MemorySource(tool), trust_, now);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_TRUE(report->valid) << joined(report->problems);
  EXPECT_EQ(report->identifier, "com.example.signed-tool");
  EXPECT_EQ(report->team_id, "TEAM123456");
  EXPECT_TRUE(report->runtime);
  EXPECT_EQ(report->authorities, (std::vector<std::string>{"Developer ID Application: Test Developer (TEAM123456)",
                                                           "Developer ID Certification Authority", "Test Root CA"}));
  ASSERT_TRUE(report->timestamp);
  // The timestamp was made moments ago; its ISO form carries today's date.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::array<char, 16> today{};
  std::tm broken_down{};
  gmtime_r(&seconds, &broken_down);
  std::strftime(today.data(), today.size(), "%Y-%m-%d", &broken_down);
  EXPECT_TRUE(report->timestamp->starts_with(today.data())) << *report->timestamp;
  EXPECT_TRUE(report->timestamp->ends_with("Z")) << *report->timestamp;
}

// Three cases run on the late clock, where only a timestamp that belongs to the signature can keep
// the leaf acceptable. The fourth turns the clock back, so that the timestamp lies in the
// verifier's future.
TEST_F(SignatureVerifierOpenssl, JudgesCertificatesAtTheTimestampAndOtherwiseNow) {
  // The leaf is valid for 825 days; three years on it has expired.
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(24 * 365 * 3);
  struct Case {
    std::string name;
    ToolOptions options;
    bool valid;
    std::string problem;
    std::chrono::system_clock::time_point now;
  };
  const std::vector<Case> cases{
      {"timestamped", {}, true, "", later},
      {"not timestamped", {.stamp = Stamp::None}, false, "certificate has expired", later},
      {"timestamp over another signature",
       {.stamp = Stamp::OverOtherData},
       false,
       "the secure timestamp was made for another signature",
       later},
      {"clock a day before the timestamp",
       {},
       false,
       "the secure timestamp is dated after the time of verification",
       std::chrono::system_clock::now() - std::chrono::hours(24)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case signs a new executable, so its timestamp is from now, while the clock given to the
    // verifier is the case's own.
    const auto report = verify_code_signature(MemorySource(signed_tool(test.options)), trust_, test.now);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->valid, test.valid) << joined(report->problems);
    if (!test.problem.empty()) {
      EXPECT_NE(joined(report->problems).find(test.problem), std::string::npos) << joined(report->problems);
    }
  }
}

TEST_F(SignatureVerifierOpenssl, RejectsWhatTheSignatureDoesNotBack) {
  // A leaf like the Developer ID one but with a critical extension nobody knows.
  testing::write_file(chain_ / "odd.cnf",
                      "[odd]\nbasicConstraints = critical, CA:false\nkeyUsage = critical, digitalSignature\n"
                      "extendedKeyUsage = critical, codeSigning\n1.2.3.4.5 = critical, ASN1:NULL\n");
  run_or_fail({"openssl", "req", "-new", "-key", chain_.file("application.key"), "-subj",
               "/CN=Developer ID Application: Odd (TEAM123456)/OU=TEAM123456", "-out", chain_.file("odd.csr")});
  run_or_fail({"openssl", "x509", "-req", "-in", chain_.file("odd.csr"), "-CA", chain_.file("developer-id-ca.pem"),
               "-CAkey", chain_.file("developer-id-ca.key"), "-CAcreateserial", "-days", "30", "-extfile",
               chain_.file("odd.cnf"), "-extensions", "odd", "-out", chain_.file("odd.pem")});
  // signed_tool builds both file names from the signer's name, so the key has to exist as odd.key.
  std::filesystem::copy_file(chain_ / "application.key", chain_ / "odd.key");
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    ToolOptions options;
    VerificationTrust trust;
    std::string problem;
  };
  // Each case departs from a good signature in one point. In the last one the alternate is a
  // byte-for-byte copy of the primary, so its hashes are right and only the missing name in the
  // signature counts against it.
  const std::vector<Case> cases{
      {"team ID of another developer",
       {.directory_team = "OTHERTEAM1"},
       trust_,
       "team ID OTHERTEAM1 is not the signing certificate's team (TEAM123456)"},
      {"unknown critical extension", {.signer = "odd"}, trust_, "unhandled critical extension"},
      {"root not trusted", {}, VerificationTrust{}, "not trusted"},
      {"alternate code directory the signature does not name",
       {.unnamed_alternate = true},
       trust_,
       "the code directory in slot 0x1000 is not covered by the CMS signature"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto report = verify_code_signature(MemorySource(signed_tool(test.options)), test.trust, now);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_FALSE(report->valid);
    EXPECT_NE(joined(report->problems).find(test.problem), std::string::npos) << joined(report->problems);
  }
}

TEST_F(SignatureVerifierOpenssl, AlternateDirectoriesAreBoundByTheHashAgilityAttribute) {
  // The CMS digest covers the SHA-1 primary only; the SHA-256 directory is bound solely by the
  // signed attribute from sign_naming_alternate.
  const Bytes named = signed_tool({.named_sha256_alternate = true});
  const auto now = std::chrono::system_clock::now();
  auto report = verify_code_signature(MemorySource(named), trust_, now);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_TRUE(report->valid) << joined(report->problems);

  // A damaged alternate page hash: the attribute no longer names it, and
  // its page no longer matches.
  Bytes damaged = named;
  const auto signature_start = damaged.begin() + code_size;
  const Bytes alternate_magic{0xfa, 0xde, 0x0c, 0x02, 0x00};
  // Both directories start with this magic. find_end picks the later one, which has to be the
  // alternate for the damage to hit it.
  auto last_directory = std::find_end(signature_start, damaged.end(), alternate_magic.begin(), alternate_magic.end());
  // The byte changed next is at 0x100, or 256, in the SHA-256 directory. Its page hashes start at
  // 187, so page 2 has bytes 251 to 282 and one bit of its hash flips.
  ASSERT_NE(last_directory, damaged.end());
  *(last_directory + 0x100) ^= 0x01;
  // The primary is untouched, so the signature over it still holds and the refusal comes from the
  // alternate.
  report = verify_code_signature(MemorySource(damaged), trust_, now);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->valid);
  EXPECT_NE(joined(report->problems).find("names a code directory that is not here"), std::string::npos)
      << joined(report->problems);
}

}  // namespace
}  // namespace tollimerra::signing
