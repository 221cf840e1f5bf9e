/*
 * Carries out one parsed verb and turns what comes back into output and an exit status. run_verb()
 * makes a VerbRun for a single request, and run() picks the method for its verb. That method asks
 * the back end, through with_query_retries() where a repeated question does no harm, then writes
 * results to standard output and progress and failures to standard error. With --json, failures
 * also go to standard output as an object. Submitting with --wait and both forms of wait meet in
 * follow(), which waits for the verdict, staples if asked and prints the outcome.
 */
#include "cli/verbs.hpp"

#include <algorithm>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <utility>
#include <variant>

#include "cli/signing_verbs.hpp"
#include "cli/verb_output.hpp"
#include "core/iso_date.hpp"
#include "core/wipe.hpp"
#include "models/credential.hpp"
#include "services/history/merged_history.hpp"
#include "services/retry/retry_policy.hpp"

namespace tollimerra {
namespace {

// Serves a single run: it refers to the caller's request, back end and clock, which must outlive
// it, and it keeps the stapling result in stapled_ without ever resetting it.
class VerbRun {
 public:
  VerbRun(const VerbRequest& request, VerbBackend& backend, const Clock& clock, VerbStreams streams)
      : request_(request), backend_(backend), clock_(clock), streams_(std::move(streams)) {}

  VerbExit run() {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a new verb that has no method here.
    switch (request_.verb) {
      case Verb::Submit:
        return submit();
      case Verb::Wait:
        return request_.target.empty() ? wait_latest() : wait_for(request_.target);
      case Verb::CheckStatus:
        return status();
      case Verb::History:
        return history();
      case Verb::Log:
        return log();
      case Verb::Staple:
        return staple_only();
      case Verb::Validate:
        return validate();
      case Verb::KeysList:
        return keys_list();
      case Verb::KeysAdd:
        return keys_add();
      case Verb::KeysRemove:
        return keys_remove();
      case Verb::KeysUse:
        return keys_use();
      case Verb::KeysTest:
        return keys_test();
      case Verb::IdentitiesImport:
        return identities_import();
      case Verb::IdentitiesList:
        return identities_list();
      case Verb::IdentitiesRemove:
        return identities_remove();
      case Verb::Jobs:
        return jobs();
      case Verb::Sign:
        return run_sign_verb(request_, backend_, streams_);
      case Verb::Verify:
        return run_verify_verb(request_, backend_, streams_);
      case Verb::Help:
      case Verb::Version:
        // Answered by the program before any service is made.
        break;
    }
    return VerbExit::UsageError;
  }

 private:
  // One line on standard error, made safe for a terminal.
  void say(const std::string& line) { streams_.errors << printable(line) << '\n' << std::flush; }

  // A line about the work under way, left out with --quiet.
  void inform(const std::string& line) {
    // Only progress belongs here. Failures and hints that the user must see call say() directly,
    // so --quiet does not hide them.
    if (!request_.quiet) say(line);
  }

  // The failure on standard error and, with --json, as the one JSON object
  // on standard output.
  VerbExit fail(const Error& error, const std::optional<std::string>& id = std::nullopt,
                VerbExit exit = VerbExit::Failed) {
    // On standard error the text goes through printable(), while the JSON object carries it as it
    // came, leaving the escaping to the JSON writer.
    say(error.text);
    if (request_.json) streams_.output << json_line(failure_object(error, id)) << std::flush;
    return exit;
  }

  // The submission's id for a failure's JSON object, unless the failure is
  // that the service knows no such submission.
  static std::optional<std::string> existing(const std::string& id, const Error& error) {
    constexpr std::uint16_t not_found = 404;
    // Either sign is enough: the NotFound kind, or HTTP status 404 under another kind. After other
    // failures, such as a lost connection, the submission may well exist, so its id stays in the
    // object.
    if (error.kind == ErrorKind::NotFound || error.http_status == not_found) return std::nullopt;
    return id;
  }

  // A refused command line found only once the verb runs: its text and the
  // verb's usage on standard error, exit status 2.
  VerbExit refuse_usage(const std::string& text) {
    say(text);
    // Written directly and not with say(), because printable() would turn the line feeds of a
    // usage text into U+FFFD.
    streams_.errors << verb_usage(request_.verb);
    if (request_.json) {
      streams_.output << json_line(failure_object(Error{.kind = ErrorKind::Usage, .text = text})) << std::flush;
    }
    return VerbExit::UsageError;
  }

  // The success of a verb: its JSON object with --json, else its line.
  VerbExit succeed(const Json& object, const std::string& line) {
    // The line is written as given, so a caller must pass text from outside through printable()
    // first. The object needs no such step, and only one of the two is ever written.
    if (request_.json) {
      streams_.output << json_line(object);
    } else {
      streams_.output << line << '\n';
    }
    streams_.output << std::flush;
    return VerbExit::Success;
  }

  // The returned function holds `this`, so it must not be kept beyond this object. Because it goes
  // through inform(), --quiet silences the retry and wait reports as well.
  std::function<void(const std::string&)> reporter() {
    return [this](const std::string& line) { inform(line); };
  }

  // Callers have to spell out T, since it cannot be deduced from a lambda. The deadline is worked
  // out once, before the first try, so query_retry_limit covers all tries together and not each
  // one. `passing` decides which errors are worth another try.
  template <typename T>
  Result<T> with_query_retries(const std::function<Result<T>()>& attempt,
                               const retry::PassingTest& passing = retry::is_passing) {
    return retry::with_retries(clock_, clock_.now() + retry::query_retry_limit, attempt, reporter(), passing);
  }

  // The id stands alone on the first line, where a script can read it without parsing. The print
  // step in follow() writes the same two lines by itself, so a change of this layout has to be
  // made in both.
  void print_record(const std::string& id, std::optional<SubmissionStatus> status) {
    streams_.output << printable(id) << '\n';
    if (status) streams_.output << "status: " << retry::status_words(*status) << '\n';
    streams_.output << std::flush;
  }

  VerbExit submit() {
    const std::filesystem::path path = request_.target;
    if (request_.staple) {
      // Refused before the upload: a notarized file that cannot carry its
      // ticket would make the user submit again.
      if (auto carrier = backend_.can_carry_staple(path); !carrier) {
        say("tollimerra submit: " + carrier.error().text);
        if (request_.json) streams_.output << json_line(failure_object(carrier.error())) << std::flush;
        // Answers the status of a refused command line rather than Failed: nothing has been
        // uploaded at this point, and the same file can be submitted without --staple.
        return VerbExit::UsageError;
      }
    }
    auto submitted = backend_.submit(path, [&] { inform("Submitting " + path.string()); });
    // Failure comes in two layers. The outer Result fails when no key is found or packaging fails.
    // The inner outcome fails later, with or without an id: without one it is a plain failure,
    // with one the submission already exists and lost_file() has to name it.
    if (!submitted) return fail(submitted.error());
    const std::optional<std::string>& created = submitted->submission_id;
    if (!submitted->outcome) {
      if (!created) return fail(submitted->outcome.error());
      return lost_file(*created, submitted->outcome.error());
    }
    // A submission that went through always carries its id.
    const std::string id_text = created.value_or(std::string());
    const std::string* id = &id_text;
    inform("Submission " + *id + ": uploaded");
    if (!request_.wait) {
      if (request_.json) {
        streams_.output << json_line(submission_object(*id, SubmissionStatus::InProgress));
      } else {
        print_record(*id, SubmissionStatus::InProgress);
      }
      return VerbExit::Success;
    }
    // The id goes out before the wait, so a script has it even when the
    // job is cut short.
    if (!request_.json) streams_.output << printable(*id) << '\n' << std::flush;
    // In text mode the id is already out, so follow() must not print it again. With --json nothing
    // has been written yet, because the single object at the end carries the id.
    return follow(*id, /*id_printed=*/!request_.json);
  }

  // The submission exists but its file did not reach the service. Its id
  // goes out as on success, so a script can still name it.
  VerbExit lost_file(const std::string& id, const Error& failure) {
    if (request_.json) {
      streams_.output << json_line(failure_object(failure, id));
    } else {
      streams_.output << printable(id) << '\n' << std::flush;
    }
    say(failure.text);
    say("Submission " + id +
        " was created, but its file was not uploaded: the service cannot check it. Submit the file again.");
    return VerbExit::Failed;
  }

  VerbExit wait_for(const std::string& id) { return follow(id, /*id_printed=*/false); }

  // `wait` without an id: what this machine left unfinished, carried on.
  VerbExit wait_latest() {
    auto latest = backend_.take_up_latest();
    if (!latest) return fail(latest.error());
    // This reference and the ones below point into `latest`, which therefore has to stay alive and
    // unmoved to the end of the method.
    const std::optional<history::JournalSubmission>& found = latest->row;
    if (!found) return fail(Error{.kind = ErrorKind::NotFound, .text = "This machine has no submission to wait for."});
    const history::JournalSubmission& row = *found;
    const std::optional<TakenUp>& taken_up = latest->taken_up;
    if (!taken_up) {
      // Nothing is left unfinished: the newest submission decides.
      if (!row.submission_id) {
        return fail(Error{.kind = ErrorKind::Failed,
                          .text = "The newest submission of this machine, " + row.submission_name +
                                  ", ended before the service made it (" + row.status + ")."});
      }
      inform("Nothing of this machine is unfinished; the newest submission is " + *row.submission_id + ".");
      // The row only supplies the id. The verdict is asked of the service again, so the output and
      // exit status do not depend on the status stored locally.
      return wait_for(*row.submission_id);
    }
    const TakenUp& taken = *taken_up;
    // A take-up that failed may still have a submission id. It is handed on, so that the JSON
    // object names the submission when there is one.
    if (!taken.outcome) return fail(taken.outcome.error(), taken.submission_id);
    // An outcome without an error is not taken as proof of an id. The lines below dereference it
    // and rely on this check.
    if (!taken.submission_id) {
      return fail(Error{.kind = ErrorKind::Failed, .text = row.submission_name + " could not be submitted again."});
    }
    // The kind only chooses the wording. In each case the wait goes on with taken.submission_id,
    // not with the id in the row, which after SubmittedAgain would name the submission that was
    // given up.
    switch (taken.kind) {
      case TakeUpKind::AlreadyUploaded:
        inform("Taking up " + row.submission_name + " (" + *taken.submission_id + ")");
        break;
      case TakeUpKind::UploadFinished:
        inform("Finished the upload of " + row.submission_name + " (" + *taken.submission_id + ")");
        break;
      case TakeUpKind::SubmittedAgain:
        inform(row.submission_name + " could not be continued; submitted again as " + *taken.submission_id);
        break;
    }
    return wait_for(*taken.submission_id);
  }

  VerbExit jobs() {
    auto pending = backend_.unfinished_submissions();
    if (!pending) return fail(pending.error());
    if (request_.json) {
      Json listed = Json::array();
      for (const auto& row : *pending) listed.push_back(job_object(row));
      streams_.output << json_line(Json{{"jobs", std::move(listed)}}) << std::flush;
      return VerbExit::Success;
    }
    // Goes to standard error, so an empty list leaves standard output empty in text mode. With
    // --json the same case gives {"jobs":[]} above, which a script can parse like any other
    // answer.
    if (pending->empty()) inform("No submission of this machine is unfinished.");
    for (const auto& row : *pending) {
      // A submission that has no id yet shows "-", so the columns after it keep their places.
      streams_.output << printable(row.submission_id.value_or("-")) << '\t' << printable(row.status) << '\t'
                      << printable(row.created_at) << '\t' << printable(row.submission_name) << '\t'
                      << printable(row.file_path) << '\n';
    }
    streams_.output << std::flush;
    return VerbExit::Success;
  }

  // Waits for at most request_.timeout, with the back end as the source of the status, then prints
  // the result and maps it to an exit status: Success for Accepted, Failed for Invalid or an
  // error, TimeLimit when time ran out. `id_printed` tells that the caller has already put the id
  // on standard output, and matters only in text mode.
  VerbExit follow(const std::string& id, bool id_printed) {
    const auto report = reporter();
    const retry::WaitOutcome waited = retry::wait_for_verdict(backend_, id, request_.timeout, clock_, report);
    // Reads stapled_ at the moment it is called, so stapling has to be finished before it runs.
    // The failure is used only in the JSON object, since staple_with_retries() has by then said it
    // on standard error.
    const auto print = [&](SubmissionStatus status, bool timed_out, const std::optional<NotarizationLog>& log,
                           const std::optional<Error>& failure = std::nullopt) {
      if (request_.json) {
        Json object = submission_object(id, status, timed_out, log);
        if (request_.staple) object["stapled"] = stapled_;
        // Takes just the inner "error" member, so one object holds both the verdict and what went
        // wrong after it.
        if (failure) object["error"] = failure_object(*failure).at("error");
        streams_.output << json_line(object);
        return;
      }
      if (!id_printed) streams_.output << printable(id) << '\n';
      streams_.output << "status: " << retry::status_words(status) << '\n';
      if (request_.staple && stapled_) streams_.output << "stapled: " << printable(request_.target) << '\n';
      streams_.output << std::flush;
    };

    switch (waited.end) {
      case retry::WaitEnd::Accepted:
        if (request_.staple) {
          if (auto stapled = staple_with_retries(request_.target); !stapled) {
            // A failed stapling does not undo the verdict: the status printed is still Accepted,
            // with "stapled" false and the error beside it in JSON, and only the exit status says
            // that the request was not fully met.
            print(SubmissionStatus::Accepted, false, std::nullopt, stapled.error());
            return VerbExit::Failed;
          }
        }
        print(SubmissionStatus::Accepted, false, std::nullopt);
        return VerbExit::Success;
      case retry::WaitEnd::Invalid: {
        // Fetched before printing, because the JSON object includes the log. When it cannot be
        // fetched the verdict is printed without it, and the exit status is the same.
        std::optional<NotarizationLog> log = invalid_log(id);
        print(SubmissionStatus::Invalid, false, log);
        return VerbExit::Failed;
      }
      case retry::WaitEnd::TimeLimit:
        // The time limit may have been reached while the service simply had no verdict yet. The
        // text is then empty and there is no failure to tell.
        if (!waited.failure_text.empty()) say("Last failure: " + waited.failure_text);
        say("Run `tollimerra wait " + id + "` to keep waiting.");
        print(SubmissionStatus::InProgress, true, std::nullopt);
        return VerbExit::TimeLimit;
      case retry::WaitEnd::Failed:
        break;
    }
    // Only the kind and text come over from the wait, so existing() has the kind alone to go by
    // here.
    const Error failure{.kind = waited.failure_kind, .text = waited.failure_text};
    if (request_.json) return fail(failure, existing(id, failure));
    if (!id_printed) streams_.output << printable(id) << '\n' << std::flush;
    return fail(failure);
  }

  // The developer log of an Invalid submission, its issues on standard
  // error; a log that cannot be fetched is reported and left out.
  std::optional<NotarizationLog> invalid_log(const std::string& id) {
    auto log = with_query_retries<NotarizationLog>([&] { return backend_.log(id); });
    if (!log) {
      say("The developer log could not be fetched: " + log.error().text);
      return std::nullopt;
    }
    say("Submission " + id + " is Invalid: " + log->status_summary);
    if (log->issues.empty()) {
      say("The developer log lists no issues.");
    } else {
      // Written directly: the lines have been through printable() piece by piece, and say() would
      // replace the line feeds between them.
      streams_.errors << log_issue_lines(*log) << std::flush;
    }
    return std::move(*log);
  }

  // Staples with retries; the failure is said on standard error and
  // answered for the caller to tell.
  Status staple_with_retries(const std::string& path) {
    // Right after the verdict the ticket is often not published yet.
    const auto passing = [](const Error& error) {
      return retry::is_passing(error) || error.kind == ErrorKind::NotFound;
    };
    // The retry helper needs a value type, while staple() answers a Status without one, so
    // std::monostate stands in for the value. TRY hands a failure back to the helper, which
    // decides with `passing` whether to try again.
    auto stapled = with_query_retries<std::monostate>(
        [&]() -> Result<std::monostate> {
          TRY(backend_.staple(path));
          return std::monostate{};
        },
        passing);
    if (!stapled) {
      say(stapled.error().text);
      return failure(stapled.error());
    }
    stapled_ = true;
    inform("Stapled the ticket to " + path);
    return {};
  }

  VerbExit status() {
    auto status = with_query_retries<SubmissionStatus>([&] { return backend_.status(request_.target); });
    if (!status) return fail(status.error(), existing(request_.target, status.error()));
    if (request_.json) {
      streams_.output << json_line(submission_object(request_.target, *status));
    } else {
      print_record(request_.target, *status);
    }
    // Success means that the status could be read, whatever it is. An Invalid submission ends here
    // with Success too, unlike in follow(), where it ends with Failed.
    return VerbExit::Success;
  }

  // Whether a submission made at `created_date` (as the service wrote it) is
  // within --since; one whose date cannot be read is kept rather than lost.
  bool within_since(const std::string& created_date) const {
    if (!request_.since) return true;
    const auto created = parse_iso8601(created_date);
    // The limit is inclusive: a submission created exactly at the --since moment is listed.
    return !created || *created >= *request_.since;
  }

  VerbExit history() {
    auto history = with_query_retries<std::vector<SubmissionSummary>>([&] { return backend_.history(); });
    if (!history) return fail(history.error());
    // The list is handed over uncut. If --limit were applied before merging, the rows known only
    // locally would come on top of it.
    if (request_.all) return merged_history(*history);
    std::vector<SubmissionSummary> listed;
    for (SubmissionSummary& summary : *history) {
      // Counts the rows kept, not the rows looked at. With a limit of 2 and rows A, B, C, of which
      // A is older than --since, B and C are listed. A limit of 0 lists nothing.
      if (request_.limit && listed.size() >= *request_.limit) break;
      if (within_since(summary.created_date)) listed.push_back(std::move(summary));
    }
    if (request_.json) {
      Json submissions = Json::array();
      for (const SubmissionSummary& summary : listed) submissions.push_back(to_json(summary));
      streams_.output << json_line(Json{{"submissions", std::move(submissions)}});
    } else {
      streams_.output << history_lines(listed) << std::flush;
    }
    return VerbExit::Success;
  }

  // The service's history with what only this machine's store knows.
  VerbExit merged_history(const std::vector<SubmissionSummary>& service) {
    auto local = backend_.local_submissions();
    if (!local) return fail(local.error());
    std::vector<history::HistoryEntry> merged;
    for (auto& entry : history::merge_history(service, *local, std::nullopt)) {
      if (request_.limit && merged.size() >= *request_.limit) break;
      if (within_since(entry.created_date)) merged.push_back(std::move(entry));
    }
    if (request_.json) {
      Json submissions = Json::array();
      for (const auto& entry : merged) submissions.push_back(history_entry_object(entry));
      streams_.output << json_line(Json{{"submissions", std::move(submissions)}}) << std::flush;
      return VerbExit::Success;
    }
    for (const auto& entry : merged) {
      streams_.output << printable(entry.id.value_or("-")) << '\t' << printable(entry.status) << '\t'
                      << printable(entry.created_date) << '\t' << printable(entry.name);
      // The mark is an extra column at the end, so the four columns before it keep their places in
      // each row.
      if (entry.source == history::HistorySource::LocalOnly) streams_.output << "\tlocal";
      streams_.output << '\n';
    }
    streams_.output << std::flush;
    return VerbExit::Success;
  }

  VerbExit log() {
    auto log = with_query_retries<NotarizationLog>([&] { return backend_.log(request_.target); });
    if (!log) return fail(log.error(), existing(request_.target, log.error()));
    // The log goes out as the service sent it: nothing renamed, reordered
    // or re-encoded, so that it reads as Apple's own tools show it.
    const std::string& text = log->raw_text;
    // Without an output file the log itself is the result, with or without --json. It skips
    // printable(), which would replace its line feeds.
    if (!request_.output_file) {
      streams_.output << text << std::flush;
      return VerbExit::Success;
    }
    std::ofstream file(*request_.output_file, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test, because buffered text may reach the disk only now and a full disk
    // would otherwise go unseen. A file that could not be opened fails the same test, as the
    // stream keeps its error state.
    file.close();
    if (!file) {
      return fail(
          Error{.kind = ErrorKind::FileSystem, .text = "Failed to write the developer log to " + *request_.output_file},
          request_.target);
    }
    inform("Wrote the developer log of " + request_.target + " to " + *request_.output_file);
    if (request_.json) {
      streams_.output << json_line(Json{{"id", request_.target}, {"output", *request_.output_file}}) << std::flush;
    }
    return VerbExit::Success;
  }

  VerbExit staple_only() {
    std::error_code error;
    // Looked up before the retries, where NotFound is taken to mean a ticket that is not published
    // yet. The overload with an error code does not throw: a path that cannot be examined counts
    // as missing.
    if (!std::filesystem::exists(request_.target, error)) {
      return fail(Error{.kind = ErrorKind::NotFound, .text = "Nothing to staple at " + request_.target});
    }
    if (auto stapled = staple_with_retries(request_.target); !stapled) {
      // Not fail(), since staple_with_retries() has already said the text and it would appear
      // twice on standard error.
      if (request_.json) streams_.output << json_line(failure_object(stapled.error())) << std::flush;
      return VerbExit::Failed;
    }
    return succeed(Json{{"path", request_.target}, {"stapled", true}}, "stapled: " + printable(request_.target));
  }

  VerbExit validate() {
    // The Result tells whether the check could be made, and the bool inside is its answer. Both
    // kinds of failure exit with Failed, but only a negative answer adds "valid": false to the
    // JSON object, so a script can tell them apart.
    auto valid = backend_.validate(request_.target);
    if (!valid) return fail(valid.error());
    if (!*valid) {
      const std::string text = "The staple of " + request_.target + " is missing or not valid";
      if (request_.json) {
        Json object = failure_object(Error{.kind = ErrorKind::Failed, .text = text});
        object["path"] = request_.target;
        object["valid"] = false;
        streams_.output << json_line(object) << std::flush;
      } else {
        streams_.output << "not valid: " << printable(request_.target) << '\n' << std::flush;
      }
      say(text);
      return VerbExit::Failed;
    }
    return succeed(Json{{"path", request_.target}, {"valid", true}}, "valid: " + printable(request_.target));
  }

  // A command of the command table; its failure text goes to standard
  // error unchanged.
  Result<Json> command(std::string_view name, const Json& arguments) {
    Outcome outcome = backend_.call(name, arguments);
    if (!outcome) return failure(outcome.error().cause, std::move(outcome.error().message));
    return std::move(*outcome);
  }

  Result<std::vector<CredentialSummary>> keychain_keys() {
    const Json listed = TRY(command("list_credentials", Json::object()));
    std::vector<CredentialSummary> keys;
    // at() and get() throw when a member is missing or has another type, so these four names and
    // types must stay in step with what list_credentials answers.
    for (const Json& key : listed) {
      keys.push_back(CredentialSummary{.key_id = key.at("key_id").get<std::string>(),
                                       .issuer_id = key.at("issuer_id").get<std::string>(),
                                       .label = key.at("label").get<std::string>(),
                                       .is_active = key.at("is_active").get<bool>()});
    }
    return keys;
  }

  VerbExit keys_list() {
    // A key from the environment is the only key in use, and listing the
    // keychain would fail where there is none (a CI runner).
    std::vector<CredentialSummary> keys;
    if (auto key = backend_.environment_key()) {
      say("The active key comes from TOLLIMERRA_API_KEY; the keychain is not read while it is set.");
      keys.push_back(CredentialSummary{
          .key_id = key->key_id, .issuer_id = key->issuer_id, .label = "TOLLIMERRA_API_KEY", .is_active = true});
    } else {
      auto listed = keychain_keys();
      if (!listed) return fail(listed.error());
      keys = std::move(*listed);
      if (keys.empty()) say("No API keys in the keychain. Add one with `tollimerra keys add`.");
    }
    if (request_.json) {
      streams_.output << json_line(keys_object(keys));
    } else {
      streams_.output << key_lines(keys);
    }
    streams_.output << std::flush;
    return VerbExit::Success;
  }

  VerbExit keys_add() {
    const std::string key_text{std::istreambuf_iterator<char>(streams_.input), {}};
    // Input of nothing but blanks counts as no key, for example the single line feed of an empty
    // `echo`. Any other text is handed on untrimmed, and judging it is left to the command.
    if (key_text.find_first_not_of(" \t\r\n") == std::string::npos) {
      return refuse_usage("tollimerra keys add: the private key text must come on standard input");
    }
    const Json arguments = {{"p8Content", key_text},
                            {"keyId", request_.key_id},
                            {"issuerId", request_.issuer_id},
                            {"label", request_.label}};
    if (auto added = command("add_credential", arguments); !added) return fail(added.error());
    return succeed(Json{{"keyId", request_.key_id}, {"added", true}}, "added: " + printable(request_.key_id));
  }

  // An ID the keychain does not hold is a failure, not a removal of
  // nothing: a mistyped ID would otherwise leave the key in place unseen.
  VerbExit keys_remove() {
    // Reads the keychain even when a key from the environment is active, unlike keys_list(),
    // because removal concerns only stored keys.
    auto keys = keychain_keys();
    if (!keys) return fail(keys.error());
    if (std::ranges::find(*keys, request_.target, &CredentialSummary::key_id) == keys->end()) {
      return fail(Error{.kind = ErrorKind::NotFound, .text = "Credential not found: " + request_.target});
    }
    if (auto removed = command("delete_credential", Json{{"keyId", request_.target}}); !removed) {
      return fail(removed.error());
    }
    return succeed(Json{{"keyId", request_.target}, {"removed", true}}, "removed: " + printable(request_.target));
  }

  VerbExit keys_use() {
    if (auto used = command("set_active_credential", Json{{"keyId", request_.target}}); !used) {
      return fail(used.error());
    }
    return succeed(Json{{"keyId", request_.target}, {"active", true}}, "active: " + printable(request_.target));
  }

  VerbExit keys_test() {
    // Without an ID the back end tests the active key, which may come from the environment. With
    // one, the command table tests that key.
    if (request_.target.empty()) {
      auto tested = backend_.test_active_key();
      if (!tested) return fail(tested.error());
      return succeed(Json{{"connected", true}, {"message", *tested}}, printable(*tested));
    }
    auto tested = command("test_credential", Json{{"keyId", request_.target}});
    if (!tested) return fail(tested.error());
    const std::string message = tested->at("message").get<std::string>();
    // The command can succeed and still report that the key did not connect. That answer is a
    // failure of the verb, with the service's message as its text.
    if (!tested->at("connected").get<bool>()) return fail(Error{.kind = ErrorKind::Failed, .text = message});
    return succeed(Json{{"keyId", request_.target}, {"connected", true}, {"message", message}}, printable(message));
  }

  // The .p12 file's password: the variable's when it is set, else the
  // first line of standard input, typed without echo on a terminal.
  std::optional<std::string> p12_password() {
    // Each way that ends in nullopt has already said why, so identities_import() adds only the
    // usage and the JSON object. A hidden prompt that fails does not fall back to plain input.
    if (auto password = backend_.p12_password_variable()) return password;
    if (streams_.read_hidden_line) {
      auto typed = streams_.read_hidden_line("Password for " + request_.target + ": ");
      if (!typed) {
        say("tollimerra identities import: the password could not be read: " + typed.error().text);
        return std::nullopt;
      }
      return std::move(*typed);
    }
    // Room for any password a person types, so that the line is not moved
    // while it grows and no copy is left behind unwiped.
    std::string line;
    line.reserve(1024);
    // Fails only when the input ends before a single character. An empty line gives an empty
    // password, and a last line without a line feed is accepted.
    if (!std::getline(streams_.input, line)) {
      say("tollimerra identities import: the .p12 file's password must come on standard input or in "
          "TOLLIMERRA_SIGN_P12_PASSWORD");
      return std::nullopt;
    }
    // getline() removes only the line feed, so a line ending in CR LF would otherwise leave a
    // carriage return at the end of the password.
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }

  VerbExit identities_import() {
    auto password = p12_password();
    if (!password) {
      streams_.errors << verb_usage(Verb::IdentitiesImport);
      if (request_.json) {
        const Error missing{.kind = ErrorKind::Usage, .text = "tollimerra identities import: no password"};
        streams_.output << json_line(failure_object(missing)) << std::flush;
      }
      return VerbExit::UsageError;
    }
    Json arguments = {{"p12Path", request_.target}, {"password", std::move(*password)}};
    wipe(*password);
    auto imported = command("import_signing_identity", arguments);
    // Done before the result is looked at, so that the early return of a failed import cannot skip
    // it.
    wipe_strings(arguments);
    if (!imported) return fail(imported.error());
    const std::string sha1 = imported->at("sha1").get<std::string>();
    const std::string identity = imported->at("identity").get<std::string>();
    return succeed(Json{{"sha1", sha1}, {"identity", identity}},
                   "imported: " + printable(sha1) + '\t' + printable(identity));
  }

  VerbExit identities_list() {
    auto listed = command("signing_identities", Json::object());
    if (!listed) return fail(listed.error());
    if (request_.json) {
      // The command's array goes out as it is, so a member renamed there changes this output as
      // well. The text form below picks four members by name.
      streams_.output << json_line(Json{{"identities", std::move(*listed)}});
      return VerbExit::Success;
    }
    if (listed->empty()) say("No signing identities. Import one with `tollimerra identities import FILE.p12`.");
    for (const Json& identity : *listed) {
      streams_.output << printable(identity.at("sha1").get<std::string>()) << '\t'
                      << printable(identity.at("kind").get<std::string>()) << '\t'
                      << printable(identity.at("notAfter").get<std::string>()) << '\t'
                      << printable(identity.at("identity").get<std::string>()) << '\n';
    }
    streams_.output << std::flush;
    return VerbExit::Success;
  }

  VerbExit identities_remove() {
    if (auto removed = command("delete_signing_identity", Json{{"sha1", request_.target}}); !removed) {
      return fail(removed.error());
    }
    return succeed(Json{{"sha1", request_.target}, {"removed", true}}, "removed: " + printable(request_.target));
  }

  const VerbRequest& request_;
  VerbBackend& backend_;
  const Clock& clock_;
  VerbStreams streams_;
  // Set by staple_with_retries() after a success and read by follow() for its "stapled" output.
  bool stapled_ = false;
};

}  // namespace

// The VerbRun is a temporary that ends with this statement, so the references it holds need to be
// valid only during the call. The streams are moved in and belong to it.
VerbExit run_verb(const VerbRequest& request, VerbBackend& backend, const Clock& clock, VerbStreams streams) {
  return VerbRun(request, backend, clock, std::move(streams)).run();
}

}  // namespace tollimerra
