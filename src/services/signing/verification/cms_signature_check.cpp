#include "services/signing/verification/cms_signature_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include <openssl/evp.h>

#include "services/signing/verification/certificate_names.hpp"
#include "services/signing/verification/code_directory_hash_attributes.hpp"
#include "services/signing/verification/openssl_handles.hpp"
#include "services/signing/verification/timestamp_check.hpp"
#include "services/signing/verification/trust_store.hpp"

namespace tollimerra::signing::verification {
namespace {

using stapling::Bytes;
using stapling::ByteView;

constexpr std::string_view timestamp_attribute = "1.2.840.113549.1.9.16.2.14";
// A code directory hash as the property-list attribute lists it.
constexpr std::size_t listed_hash_size = 20;

std::string slot_name(std::uint32_t slot) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%x", slot);
  return text.data();
}

Bytes digest_with(const EVP_MD* algorithm, ByteView data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, algorithm, nullptr) != 1) return {};
  digest.resize(length);
  return digest;
}

ByteView view_of(const ASN1_STRING* string) {
  return {ASN1_STRING_get0_data(string), static_cast<std::size_t>(ASN1_STRING_length(string))};
}

// The digest algorithm the signer info hashed the content with.
const EVP_MD* signer_digest(CMS_SignerInfo* signer) {
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &algorithm, nullptr);
  const ASN1_OBJECT* identifier = nullptr;
  X509_ALGOR_get0(&identifier, nullptr, nullptr, algorithm);
  return EVP_get_digestbyobj(identifier);
}

std::optional<std::time_t> signing_time(CMS_SignerInfo* signer) {
  const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
  if (index < 0) return std::nullopt;
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
  const int type = ASN1_TYPE_get(value);
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return std::nullopt;
  return seconds_of(value->value.utctime);
}

// The DER ContentInfo of the secure timestamp the signer info carries.
std::optional<ByteView> timestamp_token(CMS_SignerInfo* signer) {
  ASN1_OBJECT* identifier = OBJ_txt2obj(std::string(timestamp_attribute).c_str(), 1);
  const int index = CMS_unsigned_get_attr_by_OBJ(signer, identifier, -1);
  ASN1_OBJECT_free(identifier);
  if (index < 0) return std::nullopt;
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
  if (ASN1_TYPE_get(value) != V_ASN1_SEQUENCE) return ByteView{};
  return view_of(value->value.sequence);
}

// The directory whose digest is the message digest is the signed content
// itself; every other directory is bound to the signature only through the
// attributes that name its digest. An attribute that names a directory this
// signature does not hold means the directories were swapped after signing.
void check_other_directories(CMS_SignerInfo* signer, const std::vector<SignedCodeDirectory>& directories,
                             std::size_t signed_index, std::vector<std::string>& problems) {
  const auto named = agility_digests(signer);
  const auto listed = listed_code_directory_hashes(signer);
  std::vector<bool> covered(directories.size(), false);
  if (named) {
    for (const auto& entry : *named) {
      bool matched = false;
      for (std::size_t index = 0; index < directories.size(); ++index) {
        if (digest_with(entry.algorithm, directories[index].bytes) == entry.digest) covered[index] = matched = true;
      }
      if (!matched)
        problems.push_back("the signature's hash-agility attribute names a code directory that is not here");
    }
    if (named->empty()) problems.push_back("the signature's hash-agility attribute cannot be read");
  }
  if (listed) {
    for (const auto& hash : *listed) {
      bool matched = false;
      for (std::size_t index = 0; index < directories.size(); ++index) {
        Bytes cdhash = stapling::digest(directories[index].fields.hash_type, directories[index].bytes);
        cdhash.resize(listed_hash_size);
        if (cdhash == hash) covered[index] = matched = true;
      }
      if (!matched)
        problems.push_back("the signature's code directory hash list names a code directory that is not here");
    }
  }
  for (std::size_t index = 0; index < directories.size(); ++index) {
    if (index != signed_index && !covered[index]) {
      problems.push_back("the code directory in slot " + slot_name(directories[index].slot) +
                         " is not covered by the CMS signature");
    }
  }
}

}  // namespace

CmsFindings check_cms_signature(ByteView cms, const std::vector<SignedCodeDirectory>& directories,
                                const std::vector<Bytes>& roots, std::time_t now) {
  const ErrorQueueScope errors;
  CmsFindings findings;
  auto& problems = findings.problems;
  const unsigned char* cursor = cms.data();
  const CmsMessage message(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.size())));
  if (!message || OBJ_obj2nid(CMS_get0_type(message.get())) != NID_pkcs7_signed) {
    problems.emplace_back("the CMS signature cannot be read");
    return findings;
  }
  if (CMS_is_detached(message.get()) != 1) problems.emplace_back("the CMS signature is not detached");
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(message.get());
  if (sk_CMS_SignerInfo_num(signers) != 1) {
    problems.emplace_back("the CMS signature does not have exactly one signer");
    return findings;
  }
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  CMS_set1_signers_certs(message.get(), nullptr, 0);
  X509* leaf = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &leaf, nullptr, nullptr);
  if (leaf == nullptr) {
    problems.emplace_back("the CMS signature does not carry its signer's certificate");
    return findings;
  }
  findings.signer_team = subject_field(leaf, NID_organizationalUnitName);

  // The signed attributes carry the digest of the signed code directory and
  // the signature covers the attributes. Apple's signers sign the primary
  // directory; one that signed an alternate (the SHA-256 one beside a SHA-1
  // primary) is told apart by which digest matches, and the other
  // directories must then be named by the hash attributes.
  const EVP_MD* content_digest = signer_digest(signer);
  const auto* message_digest = static_cast<const ASN1_OCTET_STRING*>(
      CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  std::optional<std::size_t> signed_index;
  if (content_digest == nullptr || message_digest == nullptr) {
    problems.emplace_back("the CMS signature has no message digest of a known algorithm");
  } else {
    for (std::size_t index = 0; index < directories.size() && !signed_index; ++index) {
      if (std::ranges::equal(digest_with(content_digest, directories[index].bytes), view_of(message_digest))) {
        signed_index = index;
      }
    }
    if (!signed_index) problems.emplace_back("the CMS signature's message digest does not match the code directory");
  }
  if (CMS_SignerInfo_verify(signer) != 1) problems.emplace_back("the CMS signature does not verify");
  check_other_directories(signer, directories, signed_index.value_or(0), problems);

  // The time the certificates are judged at. A secure timestamp proves the
  // signature existed then, so a Developer ID signature stays valid after its
  // certificate expires. Apple's platform binaries carry no timestamp but
  // stay valid on macOS after their certificates expire: they are judged at
  // the signing time the signer states (the only time they carry), or, when
  // they state none, at the start of the signing certificate's validity.
  // Anything else is judged now.
  std::time_t judged_at = now;
  if (const auto token = timestamp_token(signer)) {
    const TimestampFindings stamp = check_timestamp(*token, view_of(CMS_SignerInfo_get0_signature(signer)), roots, now);
    if (stamp.problem) problems.push_back(*stamp.problem);
    if (stamp.time) {
      findings.timestamp = stamp.time;
      judged_at = *stamp.time;
    }
  } else if (directories.front().fields.platform != 0) {
    const auto stated = signing_time(signer);
    const auto issued = seconds_of(X509_get0_notBefore(leaf));
    if (stated && *stated <= now) {
      judged_at = *stated;
    } else if (!stated && issued) {
      judged_at = *issued;
    }
  }

  auto store = make_trust_store(roots, judged_at);
  if (!store) {
    problems.push_back(store.error().text);
    return findings;
  }
  const Certificates carried(CMS_get1_certs(message.get()));
  ChainFindings chain = check_code_signing_chain(leaf, carried.get(), store->get());
  findings.authorities = std::move(chain.authorities);
  if (chain.problem) problems.push_back(*chain.problem);
  return findings;
}

}  // namespace tollimerra::signing::verification
