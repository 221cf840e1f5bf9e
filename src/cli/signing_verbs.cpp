/*
 * Carries out `sign` and `verify` on a VerbBackend and turns the answer into lines or one JSON
 * object, and an exit value. Signing first settles the identity, asking the backend for its list
 * when the request names none, then signs and reports. Verifying makes one backend call and prints
 * the report, also when the signature is not valid. Results go to streams.output, failed calls and
 * warnings to streams.errors.
 */
#include "cli/signing_verbs.hpp"

#include <ostream>

#include "cli/verb_output.hpp"

namespace tollimerra {
namespace {

// One call gives one line: printable() replaces a line feed, so a text of several lines has to be
// split before it comes here.
void say(const VerbStreams& streams, const std::string& line) {
  streams.errors << printable(line) << '\n' << std::flush;
}

// The failure on standard error and, with --json, as the one JSON object on
// standard output.
VerbExit fail(const VerbRequest& request, const VerbStreams& streams, const Error& error) {
  say(streams, error.text);
  if (request.json) streams.output << json_line(failure_object(error)) << std::flush;
  return VerbExit::Failed;
}

// The identity to sign with when none was named: the only Developer ID
// Application identity there is. None, or several, is for the user to
// settle; the texts say how.
Result<std::string> only_identity(VerbBackend& backend) {
  Outcome listed = backend.call("signing_identities", Json::object());
  // A failed listing is passed on with its cause and message, so it is not mistaken for an empty
  // list.
  if (!listed) return failure(listed.error().cause, listed.error().message);
  // These point into *listed, so the list must stay alive and unchanged while they are in use.
  std::vector<const Json*> applications;
  for (const Json& identity : *listed) {
    if (identity.at("kind") == "application") applications.push_back(&identity);
  }
  // Identities of another kind do not count: one `application` entry among three others is still
  // the only choice.
  if (applications.size() == 1) return applications.front()->at("sha1").get<std::string>();
  if (applications.empty()) {
    return failure(ErrorKind::NotFound,
                   "tollimerra sign: there is no Developer ID Application identity to sign with. Import one with "
                   "`tollimerra identities import FILE.p12`, or set TOLLIMERRA_SIGN_P12 and "
                   "TOLLIMERRA_SIGN_P12_PASSWORD.");
  }
  std::string text = "tollimerra sign: several identities can sign; name one with --identity:";
  for (const Json* identity : applications) {
    text += "\n  " + identity->at("sha1").get<std::string>() + "  " + identity->at("identity").get<std::string>();
  }
  return failure(ErrorKind::Usage, std::move(text));
}

// The text after the last line feed is added even when empty, so there is at least one line:
// "a\nbc" gives "a" (start moves to 2) and "bc", and "a\n" gives "a" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

VerbExit run_sign_verb(const VerbRequest& request, VerbBackend& backend, const VerbStreams& streams) {
  std::optional<std::string> identity = request.identity;
  if (!identity) {
    auto only = only_identity(backend);
    if (!only) {
      // Each line on its own, as printable() would show a line feed as a
      // replacement character.
      for (const std::string& line : split_lines(only.error().text)) say(streams, line);
      if (request.json) streams.output << json_line(failure_object(only.error())) << std::flush;
      return VerbExit::Failed;
    }
    identity = std::move(*only);
  }
  const std::filesystem::path path = request.target;
  auto report = backend.sign(
      path, signing::SignRequest{
                .identity = *identity,
                .entitlements =
                    request.entitlements ? std::optional<std::filesystem::path>(*request.entitlements) : std::nullopt,
                .timestamp_url = request.timestamp_url,
            });
  if (!report) return fail(request, streams, report.error());
  // Warnings do not fail the verb. They go to the error stream with --json too, and the object
  // repeats them.
  for (const std::string& warning : report->warnings) say(streams, "warning: " + warning);
  if (request.json) {
    Json object = Json::object();
    object["path"] = path.string();
    object["identifier"] = report->identifier;
    object["identity"] = report->identity.identity;
    object["teamId"] = report->identity.team_id;
    object["sha1"] = report->identity.sha1;
    object["warnings"] = Json(report->warnings);
    streams.output << json_line(object);
  } else {
    streams.output << "signed: " << printable(path.string()) << " as " << printable(report->identifier) << " by "
                   << printable(report->identity.identity) << '\n';
  }
  streams.output << std::flush;
  return VerbExit::Success;
}

VerbExit run_verify_verb(const VerbRequest& request, VerbBackend& backend, const VerbStreams& streams) {
  Outcome verified = backend.call("verify_signature", Json{{"appPath", request.target}});
  // Only a call that gave no report ends here; a signature found not valid still has a report and
  // goes on below.
  if (!verified) return fail(request, streams, Error{.kind = verified.error().cause, .text = verified.error().message});
  const Json& report = *verified;
  const bool valid = report.at("valid").get<bool>();
  if (request.json) {
    Json object = report;
    if (!valid) {
      // The report keeps its own members and gains the `error` member of a failure object, so a
      // script finds the failure in the same place as after a failed call.
      object["error"] = failure_object(Error{.kind = ErrorKind::Failed,
                                             .text = "The code signature of " + request.target + " is not valid"})
                            .at("error");
    }
    streams.output << json_line(object) << std::flush;
    return valid ? VerbExit::Success : VerbExit::Failed;
  }
  std::ostream& out = streams.output;
  out << (valid ? "valid: " : "not valid: ") << printable(request.target) << '\n';
  out << "identifier: " << printable(report.at("identifier").get<std::string>()) << '\n';
  if (const auto& team = report.at("teamId").get_ref<const std::string&>(); !team.empty()) {
    out << "team: " << printable(team) << '\n';
  }
  for (const Json& authority : report.at("authorities")) {
    out << "authority: " << printable(authority.get<std::string>()) << '\n';
  }
  // Null stands for no timestamp and is tested first, as reading null as a string would throw.
  out << "timestamp: "
      << (report.at("timestamp").is_null() ? std::string("none") : printable(report.at("timestamp").get<std::string>()))
      << '\n';
  out << "hardened runtime: " << (report.at("runtime").get<bool>() ? "yes" : "no") << '\n';
  for (const Json& problem : report.at("problems")) out << "problem: " << printable(problem.get<std::string>()) << '\n';
  out << std::flush;
  return valid ? VerbExit::Success : VerbExit::Failed;
}

}  // namespace tollimerra
