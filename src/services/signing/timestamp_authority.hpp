#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// Apple's RFC 3161 time-stamping service for code signatures.
inline constexpr std::string_view default_timestamp_url = "http://timestamp.apple.com/ts01";

// Whoever vouches for the time a signature was made.
class TimestampAuthority {
 public:
  virtual ~TimestampAuthority() = default;
  // The DER TimeStampToken (a CMS ContentInfo) over the SHA-256 of
  // `signature_value`, the signer's signature bytes.
  [[nodiscard]] virtual Result<Bytes> timestamp_token(ByteView signature_value) = 0;
};

struct TimestampSettings {
  std::string url{default_timestamp_url};
  // Extra trusted certificate authorities (PEM) for an https URL.
  std::optional<std::string> ca_file;
  std::chrono::milliseconds timeout{30'000};
};

// TOLLIMERRA_TIMESTAMP_URL when it is set and not empty, else Apple's
// service; TOLLIMERRA_CA_FILE as the extra authorities.
[[nodiscard]] TimestampSettings timestamp_settings_from_environment();

// The nonces of the requests; random unless a test wants them known.
using NonceSource = std::function<std::uint64_t()>;

// 64 bits from the library's random generator.
[[nodiscard]] std::uint64_t random_nonce();

// An authority reached over HTTP: one POST of a TimeStampReq per token, the
// transport limited to the configured URL's scheme. Failures: the
// transport's own (Connection, Timeout, Tls ...) as they come, after
// "timestamp authority unreachable: "; an answer outside 2xx as HttpStatus;
// a reply that is malformed, refused or answers another request as
// Protocol (see token_from_timestamp_reply).
class RemoteTimestampAuthority final : public TimestampAuthority {
 public:
  RemoteTimestampAuthority(HttpClientFactory make_client, TimestampSettings settings,
                           NonceSource next_nonce = random_nonce)
      : make_client_(std::move(make_client)), settings_(std::move(settings)), next_nonce_(std::move(next_nonce)) {}

  [[nodiscard]] Result<Bytes> timestamp_token(ByteView signature_value) override;

 private:
  HttpClientFactory make_client_;
  TimestampSettings settings_;
  NonceSource next_nonce_;
};

}  // namespace tollimerra::signing
