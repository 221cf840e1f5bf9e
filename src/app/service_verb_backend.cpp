/*
 * Carries out the command line's verbs on the program's services. Requests to the notary first
 * fetch the active token and hand it to one client made in the constructor. Stapling and
 * validation go through the command registry and wait for its answer, whose failure is turned into
 * this interface's error type. Signing uses the built-in signer when there is one and runs
 * codesign otherwise. Questions about local submissions go to the journal, which may be absent. A
 * TRY ends its method early with the error it met, so the steps after it can rely on the value.
 */
#include "app/service_verb_backend.hpp"

#include <limits>

#include "app/unfinished_submissions.hpp"
#include "services/credentials/active_key_id.hpp"
#include "services/credentials/auth.hpp"
#include "services/stapling/staple_carrier.hpp"
#include "services/workflow/apple_tools.hpp"

namespace tollimerra {

// The client is made from the member, because the parameter has been moved from by then; this
// relies on services_ being declared before client_. The registry is kept as a reference and must
// outlive this object.
ServiceVerbBackend::ServiceVerbBackend(CommandServices services, const CommandRegistry& registry)
    : services_(std::move(services)), client_(services_.notary.client()), registry_(registry) {}

Result<SubmissionAttempt> ServiceVerbBackend::submit(const std::filesystem::path& path,
                                                     const std::function<void()>& starting) {
  // The token is fetched before starting() is called, so a failure to get one ends the call
  // without announcing any work.
  const std::string token = TRY(get_active_token(*services_.credentials));
  starting();
  const zip::Packager packager(services_.packaging);
  return submit_file(packager, client_, services_.notary.uploader(), token, path, services_.progress,
                     JournalLink{.journal = services_.notary.journal, .key_id = active_key_id(*services_.credentials)});
}

Result<SubmissionStatus> ServiceVerbBackend::status(const std::string& submission_id) {
  return client_.get_status(TRY(get_active_token(*services_.credentials)), submission_id);
}

Result<std::vector<SubmissionSummary>> ServiceVerbBackend::history() {
  return client_.get_history(TRY(get_active_token(*services_.credentials)));
}

Result<NotarizationLog> ServiceVerbBackend::log(const std::string& submission_id) {
  return client_.get_log(TRY(get_active_token(*services_.credentials)), submission_id);
}

Status ServiceVerbBackend::staple(const std::filesystem::path& path) {
  // The command's value is dropped: success here is the absence of an error.
  Outcome outcome = registry_.invoke_and_wait("staple", Json{{"appPath", path.string()}});
  if (!outcome) return failure(outcome.error().cause, std::move(outcome.error().message));
  return {};
}

Result<bool> ServiceVerbBackend::validate(const std::filesystem::path& path) {
  Outcome outcome = registry_.invoke_and_wait("validate_staple", Json{{"appPath", path.string()}});
  if (!outcome) return failure(outcome.error().cause, std::move(outcome.error().message));
  // get<bool>() throws when the value is not a JSON boolean, so validate_staple has to answer with
  // one.
  return outcome->get<bool>();
}

Status ServiceVerbBackend::can_carry_staple(const std::filesystem::path& path) {
  // The carrier itself is not wanted: finding one means yes, and a failed lookup passes its error
  // on as the reason.
  TRY(stapling::staple_carrier(path));
  return {};
}

Result<std::string> ServiceVerbBackend::test_active_key() {
  return client_.health_check(TRY(get_active_token(*services_.credentials)));
}

std::optional<EnvironmentKey> ServiceVerbBackend::environment_key() const {
  return services_.credentials->environment_key();
}

std::optional<std::string> ServiceVerbBackend::p12_password_variable() const {
  return services_.signing_identities->variables().password;
}

Result<signing::SignReport> ServiceVerbBackend::sign(const std::filesystem::path& path,
                                                     const signing::SignRequest& request) {
  constexpr std::string_view refused = "Code signing failed: ";
  // The built-in signer takes precedence. Its refusal gets the same prefix as a refusal by
  // codesign below.
  if (services_.built_in_signer) {
    auto report = services_.built_in_signer->sign(path, request);
    if (!report) return failure(refused, report.error());
    return report;
  }
  const AppleTools tools(services_.processes, nullptr);
  ToolRun run = tools.codesign(request.identity, path.string(),
                               request.entitlements ? std::optional(request.entitlements->string()) : std::nullopt);
  // Two failures are kept apart: codesign could not be run, or it ran and did not succeed. The
  // second carries the run's own kind and the text codesign printed.
  if (!run) return failure("Failed to run codesign: ", run.error());
  if (!run->succeeded) return failure(run->kind, std::string(refused) + run->output_and_errors);
  // This report is put together from the request: for /tmp/My.app the identifier is My.app, the
  // file's name and not one read from the signature.
  return signing::SignReport{.identifier = path.filename().string(),
                             .identity = signing::IdentitySummary{.identity = request.identity},
                             .warnings = {}};
}

Outcome ServiceVerbBackend::call(std::string_view command, const Json& arguments) {
  return registry_.invoke_and_wait(command, arguments);
}

Result<history::SubmissionJournal*> ServiceVerbBackend::journal() const {
  if (!services_.notary.journal) return failure(ErrorKind::Unsupported, std::string("no local store is kept here"));
  // The pointer is borrowed: services_ keeps its ownership, so callers must not delete it.
  return services_.notary.journal.get();
}

Result<std::vector<history::JournalSubmission>> ServiceVerbBackend::unfinished_submissions() {
  return TRY(journal())->unfinished_submissions();
}

Result<std::vector<history::JournalSubmission>> ServiceVerbBackend::local_submissions() {
  // The other criteria are left empty, and the limit is the largest size_t, so the number of rows
  // cannot run into it.
  return TRY(journal())->submissions(history::JournalFilter{.name_contains = {},
                                                            .submission_id = {},
                                                            .status = {},
                                                            .created_since = {},
                                                            .created_before = {},
                                                            .limit = std::numeric_limits<std::size_t>::max()});
}

Result<LatestWork> ServiceVerbBackend::take_up_latest() {
  history::SubmissionJournal& store = *TRY(journal());
  auto claimed = TRY(claim_latest_unfinished(store));
  if (claimed) {
    // The row is already claimed here. If taking it up fails, that error is the answer and the
    // fallback below is not reached.
    auto taken = TRY(take_up(services_, *claimed));
    return LatestWork{.row = std::move(claimed), .taken_up = std::move(taken)};
  }
  // With nothing to claim, the caller gets one row to show and an empty taken_up, which tells it
  // that nothing was resumed. A journal without rows is not an error.
  auto latest = TRY(store.submissions(history::JournalFilter{
      .name_contains = {}, .submission_id = {}, .status = {}, .created_since = {}, .created_before = {}, .limit = 1}));
  if (latest.empty()) return LatestWork{};
  return LatestWork{.row = std::move(latest.front()), .taken_up = std::nullopt};
}

}  // namespace tollimerra
