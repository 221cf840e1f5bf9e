#include "cli/signing_verbs.hpp"

#include <ostream>

#include "cli/verb_output.hpp"

namespace tollimerra {
namespace {

void say(const VerbStreams& streams, const std::string& line) {
  streams.errors << printable(line) << '\n' << std::flush;
}

// The identity to sign with when none was named: the only Developer ID
// Application identity there is. None, or several, is for the user to
// settle; the texts say how.
std::optional<std::string> only_identity(VerbBackend& backend, const VerbStreams& streams) {
  Outcome listed = backend.call("signing_identities", Json::object());
  if (!listed) {
    say(streams, listed.error().message);
    return std::nullopt;
  }
  std::vector<const Json*> applications;
  for (const Json& identity : *listed) {
    if (identity.at("kind") == "application") applications.push_back(&identity);
  }
  if (applications.size() == 1) return applications.front()->at("sha1").get<std::string>();
  if (applications.empty()) {
    say(streams,
        "tollimerra sign: there is no Developer ID Application identity to sign with. Import one with "
        "`tollimerra identities import FILE.p12`, or set TOLLIMERRA_SIGN_P12 and TOLLIMERRA_SIGN_P12_PASSWORD.");
    return std::nullopt;
  }
  say(streams, "tollimerra sign: several identities can sign; name one with --identity:");
  for (const Json* identity : applications) {
    say(streams, "  " + identity->at("sha1").get<std::string>() + "  " + identity->at("identity").get<std::string>());
  }
  return std::nullopt;
}

}  // namespace

VerbExit run_sign_verb(const VerbRequest& request, VerbBackend& backend, const VerbStreams& streams) {
  std::optional<std::string> identity = request.identity;
  if (!identity) identity = only_identity(backend, streams);
  if (!identity) return VerbExit::Failed;
  const std::filesystem::path path = request.target;
  auto report = backend.sign(
      path, signing::SignRequest{
                .identity = *identity,
                .entitlements =
                    request.entitlements ? std::optional<std::filesystem::path>(*request.entitlements) : std::nullopt,
                .timestamp_url = request.timestamp_url,
            });
  if (!report) {
    say(streams, report.error().text);
    return VerbExit::Failed;
  }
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
  if (!verified) {
    say(streams, verified.error().message);
    return VerbExit::Failed;
  }
  const Json& report = *verified;
  const bool valid = report.at("valid").get<bool>();
  if (request.json) {
    streams.output << json_line(report) << std::flush;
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
  out << "timestamp: "
      << (report.at("timestamp").is_null() ? std::string("none") : printable(report.at("timestamp").get<std::string>()))
      << '\n';
  out << "hardened runtime: " << (report.at("runtime").get<bool>() ? "yes" : "no") << '\n';
  for (const Json& problem : report.at("problems")) out << "problem: " << printable(problem.get<std::string>()) << '\n';
  out << std::flush;
  return valid ? VerbExit::Success : VerbExit::Failed;
}

}  // namespace tollimerra
