#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::testing {

// What the loopback authority answers instead of an honest reply.
enum class TimestampFault : std::uint8_t {
  None,
  // A TimeStampResp with status rejection, made by `openssl ts -reply` from
  // a configuration that accepts no SHA-256 imprints.
  Rejection,
  // A granted token for a request with another nonce, or another imprint.
  WrongNonce,
  WrongImprint,
  // Status granted, but no token.
  GrantedWithoutToken,
  // Bytes that are no DER at all.
  Garbage,
  // HTTP 500 with a text body.
  ServerError,
};

// An RFC 3161 time-stamping authority on 127.0.0.1, for tests: it answers
// POSTs of application/timestamp-query on /ts with what `openssl ts -reply`
// makes from the request, signed by the tsa.pem / tsa.key of a folder made
// by tests/support/make_signing_chain.sh (whose root.pem then verifies the
// tokens). A request of any other content type gets HTTP 415.
class LoopbackTimestampAuthority {
 public:
  explicit LoopbackTimestampAuthority(std::filesystem::path chain_directory);
  LoopbackTimestampAuthority(const LoopbackTimestampAuthority&) = delete;
  LoopbackTimestampAuthority& operator=(const LoopbackTimestampAuthority&) = delete;
  ~LoopbackTimestampAuthority() = default;

  // The URL to configure as TOLLIMERRA_TIMESTAMP_URL.
  [[nodiscard]] std::string url() const { return server_.url("/ts"); }

  // Applies to every later request.
  void set_fault(TimestampFault fault);

  // The DER TimeStampReq bodies received so far, in order.
  [[nodiscard]] std::vector<std::string> requests() const;

 private:
  struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
  };
  Answer answer(const std::string& query);
  std::string openssl_reply(const std::string& query, const std::string& section);

  std::filesystem::path chain_directory_;
  TempDirectory scratch_;
  mutable std::mutex mutex_;
  TimestampFault fault_ = TimestampFault::None;
  std::vector<std::string> requests_;
  LoopbackServer server_;
};

}  // namespace tollimerra::testing
