#include "services/signing/verification/timestamp_check.hpp"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include "services/signing/verification/certificate_names.hpp"
#include "services/signing/verification/openssl_handles.hpp"
#include "services/signing/verification/trust_store.hpp"

namespace tollimerra::signing::verification {
namespace {

constexpr std::time_t allowed_clock_skew = 60;

TimestampFindings rejected(const std::string& why) {
  return {.time = std::nullopt, .problem = "the secure timestamp " + why};
}

std::string library_reason() {
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return "unknown reason";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown reason";
}

// Whether the token's message imprint is the digest of the signature value
// under the imprint's own algorithm.
bool imprint_matches(TS_TST_INFO* info, stapling::ByteView signature_value) {
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  const EVP_MD* digest_type = EVP_get_digestbyobj(algorithm);
  const ASN1_OCTET_STRING* stored = TS_MSG_IMPRINT_get_msg(imprint);
  if (digest_type == nullptr || stored == nullptr) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(signature_value.data(), signature_value.size(), digest.data(), &length, digest_type, nullptr) != 1) {
    return false;
  }
  return static_cast<int>(length) == ASN1_STRING_length(stored) &&
         std::equal(digest.begin(), digest.begin() + length, ASN1_STRING_get0_data(stored));
}

}  // namespace

TimestampFindings check_timestamp(stapling::ByteView token, stapling::ByteView signature_value,
                                  const std::vector<stapling::Bytes>& roots, std::time_t now) {
  const ErrorQueueScope errors;
  const unsigned char* cursor = token.data();
  Pkcs7Message message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(token.size())));
  if (!message) return rejected("cannot be read");
  const TimestampInfo info(PKCS7_to_TS_TST_INFO(message.get()));
  if (!info) return rejected("holds no time-stamp information");
  const auto time = seconds_of(TS_TST_INFO_get_time(info.get()));
  if (!time) return rejected("has no readable time");
  if (!imprint_matches(info.get(), signature_value)) return rejected("was made for another signature");
  // The authority's clock and this one may differ a little: a token made a
  // moment ago may carry a time a few seconds ahead of this clock.
  if (*time > now + allowed_clock_skew) return rejected("is dated after the time of verification");

  // The authority's certificate is judged at the time it vouches for, so
  // that a token outlives the expiry of the certificate that made it.
  auto store = make_trust_store(roots, *time);
  if (!store) return rejected("cannot be checked: " + store.error().text);
  const TimestampVerification verification(TS_VERIFY_CTX_new());
  if (!verification) return rejected("cannot be checked");
  TS_VERIFY_CTX_set_flags(verification.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE);
  // The verification context takes the store over and frees it.
  TS_VERIFY_CTX_set_store(verification.get(), store->release());
  if (TS_RESP_verify_token(verification.get(), message.get()) != 1) {
    return rejected("does not verify: " + library_reason());
  }
  return {.time = time, .problem = std::nullopt};
}

}  // namespace tollimerra::signing::verification
