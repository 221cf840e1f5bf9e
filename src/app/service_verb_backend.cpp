#include "app/service_verb_backend.hpp"

#include "cli/staple_fault.hpp"
#include "services/auth.hpp"
#include "services/notarization.hpp"

namespace tollimerra {
namespace {

HttpClientFactory watched_clients(const std::shared_ptr<ExchangeObserver>& observer, HttpClientFactory http) {
  return [observer, http = std::move(http)](const HttpClientOptions& options) -> Result<std::unique_ptr<HttpClient>> {
    auto client = http(options);
    if (!client) return failure(client.error());
    return observer->watch(std::move(*client));
  };
}

}  // namespace

ServiceVerbBackend::ServiceVerbBackend(CommandServices services, const CommandRegistry& registry)
    : observer_(std::make_shared<ExchangeObserver>([] { return std::chrono::system_clock::now(); })),
      services_(std::move(services)),
      client_(services_.notary.endpoints, watched_clients(observer_, services_.notary.http),
              services_.notary.timeouts.notary),
      registry_(registry) {}

template <typename T, typename Request>
Attempt<T> ServiceVerbBackend::attempt(Request&& request) {
  observer_->forget();
  auto token = get_active_token(*services_.credentials);
  if (!token) return std::unexpected(AttemptFailure{token.error(), Fault{}});
  return observer_->judged(std::forward<Request>(request)(*token));
}

Result<std::string> ServiceVerbBackend::submit(const std::filesystem::path& path,
                                               const std::function<void()>& starting) {
  auto token = get_active_token(*services_.credentials);
  if (!token) return failure(token.error());
  starting();
  const zip::Packager packager(services_.packaging);
  auto submitted = submit_file(packager, client_, services_.notary.uploader(), *token, path, services_.progress);
  if (!submitted) return failure(submitted.error());
  if (!submitted->outcome) return failure(submitted->outcome.error());
  // A submission that went through always carries its id.
  return submitted->submission_id.value_or(std::string());
}

Attempt<SubmissionStatus> ServiceVerbBackend::status(const std::string& submission_id) {
  return attempt<SubmissionStatus>([&](const std::string& token) { return client_.get_status(token, submission_id); });
}

Attempt<std::vector<SubmissionSummary>> ServiceVerbBackend::history() {
  return attempt<std::vector<SubmissionSummary>>([&](const std::string& token) { return client_.get_history(token); });
}

Attempt<NotarizationLog> ServiceVerbBackend::log(const std::string& submission_id) {
  return attempt<NotarizationLog>([&](const std::string& token) { return client_.get_log(token, submission_id); });
}

Attempt<void> ServiceVerbBackend::staple(const std::filesystem::path& path) {
  Outcome outcome = registry_.invoke_and_wait("staple", Json{{"appPath", path.string()}});
  if (outcome) return {};
  return std::unexpected(AttemptFailure{outcome.error().message, staple_fault(outcome.error().message)});
}

Result<bool> ServiceVerbBackend::validate(const std::filesystem::path& path) {
  Outcome outcome = registry_.invoke_and_wait("validate_staple", Json{{"appPath", path.string()}});
  if (!outcome) return failure(outcome.error().message);
  return outcome->get<bool>();
}

Result<std::string> ServiceVerbBackend::test_active_key() {
  auto token = get_active_token(*services_.credentials);
  if (!token) return failure(token.error());
  return client_.health_check(*token);
}

std::optional<EnvironmentKey> ServiceVerbBackend::environment_key() const {
  return services_.credentials->environment_key();
}

Outcome ServiceVerbBackend::call(std::string_view command, const Json& arguments) {
  return registry_.invoke_and_wait(command, arguments);
}

}  // namespace tollimerra
