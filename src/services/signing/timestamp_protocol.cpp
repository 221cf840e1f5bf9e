/*
 * Builds an RFC 3161 timestamp request and takes the token out of the reply, leaving the DER work
 * to OpenSSL. Both functions need the same TimestampQuery: the first writes its digest and nonce
 * into the request, the second compares them with those in the token. A reply is checked in order
 * for its form, its status, its token, the digest and the nonce, and the token is encoded for the
 * caller only when all of them hold.
 */
#include "services/signing/timestamp_protocol.hpp"

#include <openssl/objects.h>

#include <algorithm>
#include <string>

#include "core/outside_text.hpp"
#include "services/signing/cms_openssl.hpp"

namespace tollimerra::signing {
namespace {

// PKIStatus values (RFC 3161, 2.4.2) under which a token is handed out.
constexpr long status_granted = 0;
// The authority may have changed something it was asked for; the digest and nonce are still
// compared.
constexpr long status_granted_with_modifications = 1;

// The text continues a sentence, so it begins with a verb: "is a rejection" or "holds a token
// without an imprint".
std::unexpected<Error> protocol_failure(std::string text) {
  return failure(ErrorKind::Protocol, "the timestamp authority's reply " + std::move(text));
}

// The two granted values are accepted before this is called. A number without a name here, such as
// 9, becomes "status 9".
std::string status_name(long status) {
  switch (status) {
    case 2:
      return "rejection";
    case 3:
      return "waiting";
    case 4:
      return "revocation warning";
    case 5:
      return "revocation notification";
    default:
      return "status " + std::to_string(status);
  }
}

// The free text a refusing authority sent, joined, made safe for an error.
std::string status_text(const TS_STATUS_INFO* status) {
  const STACK_OF(ASN1_UTF8STRING)* texts = TS_STATUS_INFO_get0_text(status);
  std::string joined;
  // A reply without free text gives a null stack, whose count is -1, so the loop does not run and
  // the result is empty.
  for (int index = 0; index < sk_ASN1_UTF8STRING_num(texts); ++index) {
    const ASN1_UTF8STRING* text = sk_ASN1_UTF8STRING_value(texts, index);
    if (!joined.empty()) joined += "; ";
    joined.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                  static_cast<std::size_t>(ASN1_STRING_length(text)));
  }
  return outside_text(joined, 512);
}

Status check_imprint(TS_TST_INFO* token_info, const TimestampQuery& query) {
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(token_info);
  if (imprint == nullptr) return protocol_failure("holds a token without an imprint");
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const ASN1_OBJECT* algorithm_object = nullptr;
  X509_ALGOR_get0(&algorithm_object, nullptr, nullptr, algorithm);
  if (algorithm_object == nullptr || OBJ_obj2nid(algorithm_object) != NID_sha256) {
    return protocol_failure("stamps a digest other than the SHA-256 asked for");
  }
  const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
  // The length is compared first because std::equal reads as many bytes from the token's digest as
  // the query's has.
  if (digest == nullptr || static_cast<std::size_t>(ASN1_STRING_length(digest)) != query.imprint.size() ||
      !std::equal(query.imprint.begin(), query.imprint.end(), ASN1_STRING_get0_data(digest))) {
    return protocol_failure("stamps a different digest than the one sent");
  }
  return {};
}

Status check_nonce(const TS_TST_INFO* token_info, const TimestampQuery& query) {
  const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(token_info);
  // The nonce is optional in a token, but a request that carried one must get it back.
  if (nonce == nullptr) return protocol_failure("holds a token without the nonce sent");
  std::uint64_t value = 0;
  // The conversion fails for a negative number or one wider than 64 bits, so such a nonce counts
  // as different instead of being cut to fit.
  if (ASN1_INTEGER_get_uint64(&value, nonce) != 1 || value != query.nonce) {
    return protocol_failure("holds a token with a different nonce than the one sent");
  }
  return {};
}

}  // namespace

Result<Bytes> encode_timestamp_request(const TimestampQuery& query) {
  const openssl::ErrorQueueScope errors;
  const openssl::TimestampRequest request(TS_REQ_new());
  const openssl::MessageImprint imprint(TS_MSG_IMPRINT_new());
  const openssl::AlgorithmIdentifier algorithm(X509_ALGOR_new());
  const openssl::Integer nonce(ASN1_INTEGER_new());
  if (request == nullptr || imprint == nullptr || algorithm == nullptr || nonce == nullptr) {
    return failure(openssl::take_library_error("cannot build a timestamp request"));
  }
  // SHA-256 is written without parameters, as RFC 5754 prefers.
  X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
  // The setters copy what they are given, so each handle still frees its own object. The order
  // matters for the same reason: the algorithm and digest must be in the imprint before the
  // imprint is copied into the request. The first failing call ends the chain.
  if (TS_REQ_set_version(request.get(), 1) != 1 || TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<std::uint8_t*>(query.imprint.data()),
                             static_cast<int>(query.imprint.size())) != 1 ||
      TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
      ASN1_INTEGER_set_uint64(nonce.get(), query.nonce) != 1 || TS_REQ_set_nonce(request.get(), nonce.get()) != 1 ||
      TS_REQ_set_cert_req(request.get(), 1) != 1) {
    return failure(openssl::take_library_error("cannot build a timestamp request"));
  }
  Bytes der = openssl::encode<TS_REQ>(request.get(), i2d_TS_REQ);
  if (der.empty()) return failure(openssl::take_library_error("cannot encode a timestamp request"));
  return der;
}

Result<Bytes> token_from_timestamp_reply(ByteView reply, const TimestampQuery& query) {
  const openssl::ErrorQueueScope errors;
  const unsigned char* cursor = reply.data();
  const openssl::TimestampReply parsed(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(reply.size())));
  // The library also refuses here a reply that grants a timestamp without
  // holding a token, or whose token does not hold the stamped details.
  if (parsed == nullptr) return protocol_failure("is not a well-formed DER TimeStampResp");
  // Parsing moves `cursor` to the end of the structure. If a 3000-byte reply holds a 2990-byte
  // response, it stops 10 bytes short and the reply is refused.
  if (cursor != reply.data() + reply.size()) return protocol_failure("has data after the TimeStampResp");

  const TS_STATUS_INFO* status = TS_RESP_get_status_info(parsed.get());
  // A number too large for a long comes back as -1 and is refused as an unknown status.
  const long status_value = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
  if (status_value != status_granted && status_value != status_granted_with_modifications) {
    const std::string text = status_text(status);
    // Status 2 with the text "unknown policy" ends the message with "is a rejection: unknown
    // policy"; without text the colon is left out too.
    return protocol_failure("is a " + status_name(status_value) + (text.empty() ? "" : ": " + text));
  }

  // Both pointers belong to `parsed` and must not be freed here; the token is encoded into its own
  // bytes before `parsed` goes away.
  PKCS7* token = TS_RESP_get_token(parsed.get());
  TS_TST_INFO* token_info = TS_RESP_get_tst_info(parsed.get());
  if (token == nullptr || token_info == nullptr) return protocol_failure("grants a timestamp but holds no token");
  TRY(check_imprint(token_info, query));
  TRY(check_nonce(token_info, query));

  Bytes der = openssl::encode<PKCS7>(token, i2d_PKCS7);
  if (der.empty()) return failure(openssl::take_library_error("cannot encode the timestamp token"));
  return der;
}

}  // namespace tollimerra::signing
