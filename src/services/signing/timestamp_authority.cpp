#include "services/signing/timestamp_authority.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "services/crypto/crypto.hpp"
#include "services/http/http_errors.hpp"
#include "services/signing/timestamp_protocol.hpp"

namespace tollimerra::signing {
namespace {

// A token with its certificates is a few kilobytes; anything far beyond
// that is not a timestamp reply.
constexpr std::uint64_t reply_limit = std::uint64_t{1024} * 1024;

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

TimestampSettings timestamp_settings_from_environment() {
  TimestampSettings settings;
  if (auto url = environment_value("TOLLIMERRA_TIMESTAMP_URL")) settings.url = *url;
  settings.ca_file = environment_value("TOLLIMERRA_CA_FILE");
  return settings;
}

std::uint64_t random_nonce() {
  std::uint64_t nonce = 0;
  std::array<unsigned char, sizeof(nonce)> bytes{};
  // Without working randomness no request can be tied to its reply, and
  // the library has no randomness only when it cannot start at all.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  std::memcpy(&nonce, bytes.data(), bytes.size());
  return nonce;
}

Result<Bytes> RemoteTimestampAuthority::timestamp_token(ByteView signature_value) {
  const TimestampQuery query{.imprint = crypto::sha256(signature_value), .nonce = next_nonce_()};
  const Bytes request_der = TRY(encode_timestamp_request(query));

  auto client = make_client_(HttpClientOptions{.timeout = settings_.timeout,
                                               .ca_file = settings_.ca_file,
                                               .allowed_schemes = schemes_for_base_url(settings_.url)});
  if (!client) return failure("Failed to create HTTP client: ", client.error());
  HttpRequest request{
      .method = "POST",
      .url = settings_.url,
      .headers = {{"Content-Type", "application/timestamp-query"}, {"Accept", "application/timestamp-reply"}},
      .body = std::string(request_der.begin(), request_der.end()),
      .file_body = std::nullopt,
      .answer_limit = reply_limit};
  auto response = (*client)->send(request);
  if (!response) return failure("timestamp authority unreachable: ", response.error());
  if (response->status < 200 || response->status > 299) {
    return failure(http_status_error("timestamp authority answered", *response));
  }
  const auto* reply = reinterpret_cast<const std::uint8_t*>(response->body.data());
  return token_from_timestamp_reply(ByteView(reply, response->body.size()), query);
}

}  // namespace tollimerra::signing
