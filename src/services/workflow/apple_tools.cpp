/*
 * Runs the signing and stapling tools, or the built-in replacements the object was given, and
 * brings both to the same kind of outcome. A tool that could not be started is a failed Result,
 * while one that ran and reported an error is an answer with succeeded set to false. The command
 * lines and the parsing of identities are free functions that start no process.
 */
#include "services/workflow/apple_tools.hpp"

namespace tollimerra {
namespace {

// The built-in stapler's outcome as a run of the tool it stands in for: its
// reason is all the tool would have said.
ToolRun built_in_run(const Status& outcome) {
  // A built-in failure becomes an answer and not a failed Result, because callers read the latter
  // as a tool that did not start.
  if (!outcome) {
    return ToolAnswer{.succeeded = false,
                      .output_and_errors = outcome.error().text,
                      .errors = outcome.error().text,
                      .kind = outcome.error().kind};
  }
  return ToolAnswer{};
}

// How `xcrun stapler` says that the ticket service holds no ticket for the
// record yet; the tool has no other way of telling it.
constexpr std::string_view stapler_record_not_found = "Record not found";

}  // namespace

ToolRun AppleTools::run(const std::string& program, const std::vector<std::string>& arguments) const {
  auto output = processes_->run(program, arguments);
  if (!output) return failure(output.error());
  if (!output->succeeded()) {
    // The kind keeps its default, Failed; staple refines it afterwards from the text gathered
    // here.
    return ToolAnswer{.succeeded = false,
                      .output_and_errors = output->standard_output_text() + " " + output->standard_error_text(),
                      .errors = output->standard_error_text()};
  }
  // What a successful tool printed is dropped, which is why signing_identities calls the process
  // runner itself.
  return ToolAnswer{};
}

Result<std::vector<std::string>> AppleTools::signing_identities() const {
  auto output = processes_->run("security", {"find-identity", "-v", "-p", "codesigning"});
  if (!output) return failure(output.error());
  return parse_signing_identities(output->standard_output_text());
}

ToolRun AppleTools::codesign(const std::string& identity, const std::string& path,
                             const std::optional<std::string>& entitlements) const {
  if (built_in_signer_) {
    auto signed_file = built_in_signer_->sign(
        path, signing::SignRequest{
                  .identity = identity,
                  .entitlements = entitlements ? std::optional<std::filesystem::path>(*entitlements) : std::nullopt,
                  .timestamp_url = std::nullopt});
    // Only the error is carried over, rewrapped as a Status so that signing and stapling share one
    // conversion.
    if (!signed_file) return built_in_run(failure(std::move(signed_file.error())));
    return ToolAnswer{};
  }
  return run("codesign", codesign_arguments(identity, path, entitlements));
}

ToolRun AppleTools::staple(const std::string& path) const {
  if (built_in_stapler_) return built_in_run(built_in_stapler_->staple(path));
  auto answer = run("xcrun", stapler_arguments("staple", path));
  // The answer is tested first, since a tool that did not start has no text to search. Both
  // streams are searched, so it does not matter which one carries the phrase.
  if (answer && !answer->succeeded && answer->output_and_errors.find(stapler_record_not_found) != std::string::npos) {
    answer->kind = ErrorKind::NotFound;
  }
  return answer;
}

ToolRun AppleTools::validate_staple(const std::string& path) const {
  if (built_in_stapler_) return built_in_run(built_in_stapler_->validate(path));
  return run("xcrun", stapler_arguments("validate", path));
}

std::optional<std::string_view> missing_signing_tool(const ProcessRunner& processes) {
  // With both tools missing, codesign is the one reported.
  for (std::string_view tool : {"codesign", "security"}) {
    if (!processes.find(std::string(tool))) return tool;
  }
  return std::nullopt;
}

std::vector<std::string> parse_signing_identities(std::string_view output) {
  std::vector<std::string> identities;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // Text after the last line feed still counts as a line; emptying the view then ends the loop.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("Developer ID Application") == std::string_view::npos) continue;
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    // A lone quote makes both positions equal, and the length computed below would wrap around.
    if (first == std::string_view::npos || first == last) continue;
    identities.emplace_back(line.substr(first + 1, last - first - 1));
  }
  return identities;
}

std::vector<std::string> codesign_arguments(const std::string& identity, const std::string& path,
                                            const std::optional<std::string>& entitlements) {
  // Notarization requires the hardened runtime and a secure timestamp, hence "runtime" and
  // "--timestamp"; "--force" replaces a signature already present.
  std::vector<std::string> arguments{"--deep", "--force", "--options", "runtime", "--sign", identity, "--timestamp"};
  if (entitlements) {
    arguments.emplace_back("--entitlements");
    arguments.push_back(safe_path_argument(*entitlements));
  }
  arguments.push_back(safe_path_argument(path));
  return arguments;
}

std::vector<std::string> stapler_arguments(std::string_view action, const std::string& path) {
  return {"stapler", std::string(action), safe_path_argument(path)};
}

}  // namespace tollimerra
