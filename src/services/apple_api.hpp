#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {

// The only code that talks to Apple's notary service and the App Store
// Connect API. It keeps no state between calls: every operation builds its
// own client, sends one or two requests and answers a value or the text
// shown to the user.
class NotaryClient {
 public:
  static constexpr std::chrono::milliseconds default_timeout{30'000};

  explicit NotaryClient(Endpoints endpoints, std::chrono::milliseconds timeout = default_timeout);
  // Clients from `http` instead of the platform's library.
  NotaryClient(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout);

  [[nodiscard]] Result<SubmitResponse> submit_for_notarization(const std::string& token, const std::string& file_name,
                                                               const std::string& sha256) const;
  [[nodiscard]] Result<SubmissionStatus> get_status(const std::string& token, const std::string& submission_id) const;
  [[nodiscard]] Result<std::vector<SubmissionSummary>> get_history(const std::string& token) const;
  [[nodiscard]] Result<NotarizationLog> get_log(const std::string& token, const std::string& submission_id) const;
  // Succeeds with "Connected successfully" when the API accepts the token.
  [[nodiscard]] Result<std::string> health_check(const std::string& token) const;

 private:
  Endpoints endpoints_;
  HttpClientFactory http_;
  std::chrono::milliseconds timeout_;
};

}  // namespace tollimerra
