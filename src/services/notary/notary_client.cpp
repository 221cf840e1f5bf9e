#include "services/notary/notary_client.hpp"

#include "services/http/http_errors.hpp"
#include "services/notary/notary_records.hpp"
#include "services/notary/path_segment.hpp"

namespace tollimerra {
namespace {

// The three texts an operation's failures begin with.
struct FailureTexts {
  const char* transport;  // the request could not be sent or no answer came
  const char* status;     // the label for an answer outside 2xx
  const char* parse;      // the body is not the expected record
};

// The URL of one submission, or of `leaf` below it. The identifier comes
// from outside (a service answer, the command line, the page), so it is one
// encoded path segment: it can never name another path of the service.
std::string submission_url(const Endpoints& endpoints, std::string_view submission_id, std::string_view leaf = {}) {
  std::string url = endpoints.notary_base_url + "/submissions/" + path_segment(submission_id);
  url += leaf;
  return url;
}

// A history lists every submission of the team and a developer log every
// issue found in the upload, so both may be far larger than a record; they
// are still read whole, so they too have a limit.
constexpr std::uint64_t history_and_log_answer_limit = std::uint64_t{64} * 1024 * 1024;

HttpRequest authorised_get(const std::string& url, const std::string& token,
                           std::uint64_t answer_limit = default_answer_limit) {
  return HttpRequest{.method = "GET",
                     .url = url,
                     .headers = {{"Authorization", "Bearer " + token}},
                     .body = std::nullopt,
                     .file_body = std::nullopt,
                     .answer_limit = answer_limit};
}

// Sends one request and answers the body of a 2xx answer.
Result<std::string> exchange(HttpClient& client, const HttpRequest& request, const FailureTexts& texts) {
  auto response = client.send(request);
  if (!response) return failure(texts.transport, response.error());
  if (response->status < 200 || response->status > 299) return failure(http_status_error(texts.status, *response));
  return std::move(response->body);
}

template <typename T>
Result<T> with_parse_prefix(Result<T> parsed, const FailureTexts& texts) {
  // The service answered, but not with the record: asking again would
  // bring the same answer.
  if (!parsed) return failure(texts.parse, Error{.kind = ErrorKind::Malformed, .text = std::move(parsed.error().text)});
  return parsed;
}

constexpr FailureTexts submit_texts{"Submit request failed: ", "Submit failed", "Failed to parse submit response: "};
constexpr FailureTexts status_texts{"Status request failed: ", "Status check failed",
                                    "Failed to parse status response: "};
constexpr FailureTexts history_texts{"History request failed: ", "History request failed",
                                     "Failed to parse history response: "};
constexpr FailureTexts log_url_texts{"Log URL request failed: ", "Log URL request failed",
                                     "Failed to parse log URL response: "};
constexpr FailureTexts log_texts{"Failed to fetch log: ", "Failed to fetch log", "Failed to parse log JSON: "};

}  // namespace

NotaryClient::NotaryClient(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout,
                           std::shared_ptr<history::SubmissionJournal> journal)
    : endpoints_(std::move(endpoints)), http_(std::move(http)), timeout_(timeout), journal_(std::move(journal)) {}

Result<HttpClient*> NotaryClient::client_for(std::vector<std::string> schemes) {
  if (!client_ || client_schemes_ != schemes) {
    auto client = client_with_timeout(http_, timeout_, endpoints_, schemes);
    if (!client) return failure(client.error());
    client_ = std::move(*client);
    client_schemes_ = std::move(schemes);
  }
  return client_.get();
}

Result<SubmitResponse> NotaryClient::submit_for_notarization(const std::string& token, const std::string& file_name,
                                                             const std::string& sha256) {
  auto client = client_for(schemes_for_base_url(endpoints_.notary_base_url));
  if (!client) return failure(client.error());
  HttpRequest request{
      .method = "POST",
      .url = endpoints_.notary_base_url + "/submissions",
      .headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
      .body = notary_records::submit_request_body(sha256, file_name),
  };
  auto body = exchange(**client, request, submit_texts);
  if (!body) return failure(body.error());
  return with_parse_prefix(notary_records::parse_submit_response(*body), submit_texts);
}

Result<SubmissionStatus> NotaryClient::get_status(const std::string& token, const std::string& submission_id) {
  auto client = client_for(schemes_for_base_url(endpoints_.notary_base_url));
  if (!client) return failure(client.error());
  auto body = exchange(**client, authorised_get(submission_url(endpoints_, submission_id), token), status_texts);
  if (!body) return failure(body.error());
  auto word = with_parse_prefix(notary_records::parse_status_response(*body), status_texts);
  if (!word) return failure(word.error());
  const SubmissionStatus status = status_from_service_word(*word);
  if (journal_) {
    // The service keeps the verdict, and the next request records it again:
    // a record that fails does not take the answer away.
    const Status recorded = journal_->record_status_of(
        submission_id, to_text(status),
        is_final(status) ? history::StatusFinality::Final : history::StatusFinality::Pending);
    static_cast<void>(recorded);
  }
  return status;
}

Result<std::vector<SubmissionSummary>> NotaryClient::get_history(const std::string& token) {
  auto client = client_for(schemes_for_base_url(endpoints_.notary_base_url));
  if (!client) return failure(client.error());
  auto body = exchange(**client,
                       authorised_get(endpoints_.notary_base_url + "/submissions", token, history_and_log_answer_limit),
                       history_texts);
  if (!body) return failure(body.error());
  return with_parse_prefix(notary_records::parse_history_response(*body), history_texts);
}

Result<NotarizationLog> NotaryClient::get_log(const std::string& token, const std::string& submission_id) {
  auto client = client_for(schemes_for_base_url(endpoints_.notary_base_url));
  if (!client) return failure(client.error());
  auto url_body =
      exchange(**client, authorised_get(submission_url(endpoints_, submission_id, "/logs"), token), log_url_texts);
  if (!url_body) return failure(url_body.error());
  auto log_url = with_parse_prefix(notary_records::parse_log_url_response(*url_body), log_url_texts);
  if (!log_url) return failure(log_url.error());

  // The log link is handed out by the service; it is followed over https, or
  // over the configured service's own scheme (a stand-in on loopback), and
  // never over anything else. It names a storage host rather than the
  // service, so it gets a client of its own: a broken reused connection
  // would be retried by the transport instead of reported.
  std::vector<std::string> link_schemes = schemes_for_base_url(endpoints_.notary_base_url);
  if (link_schemes.front() != "https") link_schemes.emplace_back("https");
  auto link_client = client_with_timeout(http_, timeout_, endpoints_, std::move(link_schemes));
  if (!link_client) return failure(link_client.error());
  // The link is pre-authorised: the bearer token is not sent along.
  auto log_body = exchange(**link_client,
                           HttpRequest{.method = "GET",
                                       .url = *log_url,
                                       .headers = {},
                                       .body = std::nullopt,
                                       .file_body = std::nullopt,
                                       .answer_limit = history_and_log_answer_limit},
                           log_texts);
  if (!log_body) return failure(log_body.error());
  auto log = with_parse_prefix(notary_records::parse_developer_log(*log_body), log_texts);
  if (!log) return failure(log.error());
  log->raw_text = std::move(*log_body);
  if (journal_) {
    // Kept so that the log opens without the service later; a failed record
    // leaves the log to be fetched again.
    const Status recorded = journal_->record_developer_log_of(submission_id, log->raw_text);
    static_cast<void>(recorded);
  }
  return log;
}

Result<std::string> NotaryClient::health_check(const std::string& token) {
  auto client = client_for(schemes_for_base_url(endpoints_.api_base_url));
  if (!client) return failure(client.error());
  auto response = (*client)->send(authorised_get(endpoints_.api_base_url + "/apps?limit=1", token));
  if (!response) return failure("Network error: ", response.error());
  if (response->status < 200 || response->status > 299) {
    return failure(http_status_error("Connection test failed", *response));
  }
  return std::string("Connected successfully");
}

}  // namespace tollimerra
