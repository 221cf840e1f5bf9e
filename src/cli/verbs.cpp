#include "cli/verbs.hpp"

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <utility>
#include <variant>

#include "cli/signing_verbs.hpp"
#include "cli/verb_output.hpp"
#include "core/wipe.hpp"
#include "models/credential.hpp"
#include "services/retry/retry_policy.hpp"

namespace tollimerra {
namespace {

class VerbRun {
 public:
  VerbRun(const VerbRequest& request, VerbBackend& backend, const Clock& clock, VerbStreams streams)
      : request_(request), backend_(backend), clock_(clock), streams_(std::move(streams)) {}

  VerbExit run() {
    switch (request_.verb) {
      case Verb::Submit:
        return submit();
      case Verb::Wait:
        return wait_for(request_.target);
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
        return key_change("delete_credential", "removed: ");
      case Verb::KeysUse:
        return key_change("set_active_credential", "active: ");
      case Verb::KeysTest:
        return keys_test();
      case Verb::IdentitiesImport:
        return identities_import();
      case Verb::IdentitiesList:
        return identities_list();
      case Verb::IdentitiesRemove:
        return identities_remove();
      case Verb::Sign:
        return run_sign_verb(request_, backend_, streams_);
      case Verb::Verify:
        return run_verify_verb(request_, backend_, streams_);
    }
    return VerbExit::UsageError;
  }

 private:
  // One line on standard error, made safe for a terminal.
  void say(const std::string& line) { streams_.errors << printable(line) << '\n' << std::flush; }

  VerbExit fail(const std::string& text) {
    say(text);
    return VerbExit::Failed;
  }

  std::function<void(const std::string&)> reporter() {
    return [this](const std::string& line) { say(line); };
  }

  template <typename T>
  Result<T> with_query_retries(const std::function<Result<T>()>& attempt,
                               const retry::PassingTest& passing = retry::is_passing) {
    return retry::with_retries(clock_, clock_.now() + retry::query_retry_limit, attempt, reporter(), passing);
  }

  void print_record(const std::string& id, std::optional<SubmissionStatus> status) {
    streams_.output << printable(id) << '\n';
    if (status) streams_.output << "status: " << retry::status_words(*status) << '\n';
    streams_.output << std::flush;
  }

  VerbExit submit() {
    const std::filesystem::path path = request_.target;
    auto submitted = backend_.submit(path, [&] { say("Submitting " + path.string()); });
    if (!submitted) return fail(submitted.error().text);
    const std::optional<std::string>& created = submitted->submission_id;
    if (!submitted->outcome) {
      if (!created) return fail(submitted->outcome.error().text);
      return lost_file(*created, submitted->outcome.error().text);
    }
    // A submission that went through always carries its id.
    const std::string id_text = created.value_or(std::string());
    const std::string* id = &id_text;
    say("Submission " + *id + ": uploaded");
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
    return follow(*id, /*id_printed=*/!request_.json);
  }

  // The submission exists but its file did not reach the service. Its id
  // goes out as on success, so a script can still name it.
  VerbExit lost_file(const std::string& id, const std::string& failure_text) {
    if (request_.json) {
      Json object = Json::object();
      object["id"] = id;
      object["error"] = failure_text;
      streams_.output << json_line(object);
    } else {
      streams_.output << printable(id) << '\n' << std::flush;
    }
    say(failure_text);
    return fail("Submission " + id +
                " was created, but its file was not uploaded: the service cannot check it. Submit the file again.");
  }

  VerbExit wait_for(const std::string& id) { return follow(id, /*id_printed=*/false); }

  VerbExit follow(const std::string& id, bool id_printed) {
    const auto report = reporter();
    const retry::WaitOutcome waited = retry::wait_for_verdict(backend_, id, request_.timeout, clock_, report);
    const auto print = [&](SubmissionStatus status, bool timed_out, const std::optional<NotarizationLog>& log) {
      if (request_.json) {
        Json object = submission_object(id, status, timed_out, log);
        if (request_.staple) object["stapled"] = stapled_;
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
        if (request_.staple && !staple_with_retries(request_.target)) {
          print(SubmissionStatus::Accepted, false, std::nullopt);
          return VerbExit::Failed;
        }
        print(SubmissionStatus::Accepted, false, std::nullopt);
        return VerbExit::Success;
      case retry::WaitEnd::Invalid: {
        std::optional<NotarizationLog> log = invalid_log(id);
        print(SubmissionStatus::Invalid, false, log);
        return VerbExit::Failed;
      }
      case retry::WaitEnd::TimeLimit:
        if (!waited.failure_text.empty()) say("Last failure: " + waited.failure_text);
        say("Run `tollimerra wait " + id + "` to keep waiting.");
        print(SubmissionStatus::InProgress, true, std::nullopt);
        return VerbExit::TimeLimit;
      case retry::WaitEnd::Failed:
        break;
    }
    if (request_.json) {
      Json object = Json::object();
      object["id"] = id;
      object["error"] = waited.failure_text;
      streams_.output << json_line(object);
    } else if (!id_printed) {
      streams_.output << printable(id) << '\n' << std::flush;
    }
    return fail(waited.failure_text);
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
      streams_.errors << log_issue_lines(*log) << std::flush;
    }
    return std::move(*log);
  }

  bool staple_with_retries(const std::string& path) {
    // Right after the verdict the ticket is often not published yet.
    const auto passing = [](const Error& error) {
      return retry::is_passing(error) || error.kind == ErrorKind::NotFound;
    };
    auto stapled = with_query_retries<std::monostate>(
        [&]() -> Result<std::monostate> {
          TRY(backend_.staple(path));
          return std::monostate{};
        },
        passing);
    if (!stapled) {
      say(stapled.error().text);
      return false;
    }
    stapled_ = true;
    say("Stapled the ticket to " + path);
    return true;
  }

  VerbExit status() {
    auto status = with_query_retries<SubmissionStatus>([&] { return backend_.status(request_.target); });
    if (!status) return fail(status.error().text);
    if (request_.json) {
      streams_.output << json_line(submission_object(request_.target, *status));
    } else {
      print_record(request_.target, *status);
    }
    return VerbExit::Success;
  }

  VerbExit history() {
    auto history = with_query_retries<std::vector<SubmissionSummary>>([&] { return backend_.history(); });
    if (!history) return fail(history.error().text);
    if (request_.json) {
      Json submissions = Json::array();
      for (const SubmissionSummary& summary : *history) submissions.push_back(to_json(summary));
      streams_.output << json_line(Json{{"submissions", std::move(submissions)}});
    } else {
      streams_.output << history_lines(*history) << std::flush;
    }
    return VerbExit::Success;
  }

  VerbExit log() {
    auto log = with_query_retries<NotarizationLog>([&] { return backend_.log(request_.target); });
    if (!log) return fail(log.error().text);
    const std::string text = to_json(*log).dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    if (!request_.output_file) {
      streams_.output << text << std::flush;
      return VerbExit::Success;
    }
    std::ofstream file(*request_.output_file, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) return fail("Failed to write the developer log to " + *request_.output_file);
    say("Wrote the developer log of " + request_.target + " to " + *request_.output_file);
    return VerbExit::Success;
  }

  VerbExit staple_only() {
    std::error_code error;
    if (!std::filesystem::exists(request_.target, error)) return fail("Nothing to staple at " + request_.target);
    if (!staple_with_retries(request_.target)) return VerbExit::Failed;
    streams_.output << "stapled: " << printable(request_.target) << '\n' << std::flush;
    return VerbExit::Success;
  }

  VerbExit validate() {
    auto valid = backend_.validate(request_.target);
    if (!valid) return fail(valid.error().text);
    if (!*valid) {
      streams_.output << "not valid: " << printable(request_.target) << '\n' << std::flush;
      return fail("The staple of " + request_.target + " is missing or not valid");
    }
    streams_.output << "valid: " << printable(request_.target) << '\n' << std::flush;
    return VerbExit::Success;
  }

  // A command of the command table; its failure text goes to standard
  // error unchanged.
  std::optional<Json> command(std::string_view name, const Json& arguments) {
    Outcome outcome = backend_.call(name, arguments);
    if (!outcome) {
      say(outcome.error().message);
      return std::nullopt;
    }
    return std::move(*outcome);
  }

  VerbExit keys_list() {
    // A key from the environment is the only key in use, and listing the
    // keychain would fail where there is none (a CI runner).
    if (auto key = backend_.environment_key()) {
      say("The active key comes from TOLLIMERRA_API_KEY; the keychain is not read while it is set.");
      const CredentialSummary active{
          .key_id = key->key_id, .issuer_id = key->issuer_id, .label = "TOLLIMERRA_API_KEY", .is_active = true};
      streams_.output << key_lines({active}) << std::flush;
      return VerbExit::Success;
    }
    auto listed = command("list_credentials", Json::object());
    if (!listed) return VerbExit::Failed;
    std::vector<CredentialSummary> keys;
    for (const Json& key : *listed) {
      keys.push_back(CredentialSummary{.key_id = key.at("key_id").get<std::string>(),
                                       .issuer_id = key.at("issuer_id").get<std::string>(),
                                       .label = key.at("label").get<std::string>(),
                                       .is_active = key.at("is_active").get<bool>()});
    }
    if (keys.empty()) say("No API keys in the keychain. Add one with `tollimerra keys add`.");
    streams_.output << key_lines(keys) << std::flush;
    return VerbExit::Success;
  }

  VerbExit keys_add() {
    const std::string key_text{std::istreambuf_iterator<char>(streams_.input), {}};
    if (key_text.find_first_not_of(" \t\r\n") == std::string::npos) {
      say("tollimerra keys add: the private key text must come on standard input");
      streams_.errors << verb_usage(Verb::KeysAdd);
      return VerbExit::UsageError;
    }
    const Json arguments = {{"p8Content", key_text},
                            {"keyId", request_.key_id},
                            {"issuerId", request_.issuer_id},
                            {"label", request_.label}};
    if (!command("add_credential", arguments)) return VerbExit::Failed;
    streams_.output << "added: " << printable(request_.key_id) << '\n' << std::flush;
    return VerbExit::Success;
  }

  VerbExit key_change(std::string_view command_name, std::string_view done) {
    if (!command(command_name, Json{{"keyId", request_.target}})) return VerbExit::Failed;
    streams_.output << done << printable(request_.target) << '\n' << std::flush;
    return VerbExit::Success;
  }

  VerbExit keys_test() {
    if (request_.target.empty()) {
      auto tested = backend_.test_active_key();
      if (!tested) return fail(tested.error().text);
      streams_.output << printable(*tested) << '\n' << std::flush;
      return VerbExit::Success;
    }
    auto tested = command("test_credential", Json{{"keyId", request_.target}});
    if (!tested) return VerbExit::Failed;
    const std::string message = tested->at("message").get<std::string>();
    if (!tested->at("connected").get<bool>()) return fail(message);
    streams_.output << printable(message) << '\n' << std::flush;
    return VerbExit::Success;
  }

  // The .p12 file's password: the variable's when it is set, else the
  // first line of standard input, typed without echo on a terminal.
  std::optional<std::string> p12_password() {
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
    if (!std::getline(streams_.input, line)) {
      say("tollimerra identities import: the .p12 file's password must come on standard input or in "
          "TOLLIMERRA_SIGN_P12_PASSWORD");
      return std::nullopt;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }

  VerbExit identities_import() {
    auto password = p12_password();
    if (!password) {
      streams_.errors << verb_usage(Verb::IdentitiesImport);
      return VerbExit::UsageError;
    }
    Json arguments = {{"p12Path", request_.target}, {"password", std::move(*password)}};
    wipe(*password);
    auto imported = command("import_signing_identity", arguments);
    wipe_strings(arguments);
    if (!imported) return VerbExit::Failed;
    streams_.output << "imported: " << printable(imported->at("sha1").get<std::string>()) << '\t'
                    << printable(imported->at("identity").get<std::string>()) << '\n'
                    << std::flush;
    return VerbExit::Success;
  }

  VerbExit identities_list() {
    auto listed = command("signing_identities", Json::object());
    if (!listed) return VerbExit::Failed;
    if (request_.json) {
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
    if (!command("delete_signing_identity", Json{{"sha1", request_.target}})) return VerbExit::Failed;
    streams_.output << "removed: " << printable(request_.target) << '\n' << std::flush;
    return VerbExit::Success;
  }

  const VerbRequest& request_;
  VerbBackend& backend_;
  const Clock& clock_;
  VerbStreams streams_;
  bool stapled_ = false;
};

}  // namespace

VerbExit run_verb(const VerbRequest& request, VerbBackend& backend, const Clock& clock, VerbStreams streams) {
  return VerbRun(request, backend, clock, std::move(streams)).run();
}

}  // namespace tollimerra
