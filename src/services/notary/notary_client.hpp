#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"
#include "services/history/submission_journal.hpp"

namespace tollimerra {

// The only code that talks to Apple's notary service and the App Store
// Connect API. One client serves one command: its requests share one HTTP
// client, so a command's polls, or the history and then a log, go over one
// connection. Every operation answers a value or the text shown to the user.
class NotaryClient {
 public:
  // Every status and developer log the service answers is recorded in
  // `journal`, when there is one, for the submission of that id this
  // machine made.
  NotaryClient(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout,
               std::shared_ptr<history::SubmissionJournal> journal = nullptr);

  [[nodiscard]] Result<SubmitResponse> submit_for_notarization(const std::string& token, const std::string& file_name,
                                                               const std::string& sha256);
  [[nodiscard]] Result<SubmissionStatus> get_status(const std::string& token, const std::string& submission_id);
  [[nodiscard]] Result<std::vector<SubmissionSummary>> get_history(const std::string& token);
  [[nodiscard]] Result<NotarizationLog> get_log(const std::string& token, const std::string& submission_id);
  // Succeeds with "Connected successfully" when the API accepts the token.
  [[nodiscard]] Result<std::string> health_check(const std::string& token);

 private:
  // The client for requests limited to `schemes`: the one already made when
  // it speaks exactly these, else a new one that replaces it.
  [[nodiscard]] Result<HttpClient*> client_for(std::vector<std::string> schemes);

  Endpoints endpoints_;
  HttpClientFactory http_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<HttpClient> client_;
  std::vector<std::string> client_schemes_;
  std::shared_ptr<history::SubmissionJournal> journal_;
};

}  // namespace tollimerra
