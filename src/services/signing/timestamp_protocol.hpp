#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "services/crypto/crypto.hpp"
#include "services/signing/signing_identity.hpp"

// The two messages of an RFC 3161 exchange: the request a client sends and
// the reply a time-stamping authority answers.
namespace tollimerra::signing {

// What a request asks to be stamped, and the nonce that ties the reply to it.
struct TimestampQuery {
  crypto::Sha256Digest imprint{};
  std::uint64_t nonce = 0;
};

// A TimeStampReq (DER): version 1, the SHA-256 imprint, the nonce, and
// certReq set so that the token carries the authority's certificate.
[[nodiscard]] Result<Bytes> encode_timestamp_request(const TimestampQuery& query);

// The TimeStampToken (a DER ContentInfo) of a TimeStampResp, once the reply
// is found to answer `query`: its status granted (or granted with
// modifications), a token present, and the token's imprint (SHA-256) and
// nonce those of the query. Fails with Protocol, the authority's status text
// quoted when it refused.
[[nodiscard]] Result<Bytes> token_from_timestamp_reply(ByteView reply, const TimestampQuery& query);

}  // namespace tollimerra::signing
