#include "commands/stapler.hpp"

namespace tollimerra {
namespace {

Result<std::vector<std::string>> list_signing_identities(ProcessRunner& processes) {
  auto output = processes.run("security", {"find-identity", "-v", "-p", "codesigning"});
  if (!output) return failure("Failed to list identities: " + output.error());
  // A failing tool is not an error: whatever it printed is read.
  return parse_signing_identities(output->standard_output_text());
}

Status codesign(ProcessRunner& processes, const std::string& path, const std::string& identity) {
  auto output = processes.run("codesign", codesign_arguments(identity, path));
  if (!output) return failure("Failed to run codesign: " + output.error());
  if (!output->succeeded()) {
    return failure("Code signing failed: " + output->standard_output_text() + " " + output->standard_error_text());
  }
  return {};
}

Status staple(const stapling::BuiltInStapler* built_in, ProcessRunner& processes, const std::string& path) {
  if (built_in != nullptr) {
    if (auto stapled = built_in->staple(path); !stapled)
      return failure(std::string(stapling_failed_prefix) + stapled.error());
    return {};
  }
  auto output = processes.run("xcrun", stapler_arguments("staple", path));
  if (!output) return failure("Failed to run xcrun stapler: " + output.error());
  if (!output->succeeded()) {
    return failure(std::string(stapling_failed_prefix) + output->standard_output_text() + " " +
                   output->standard_error_text());
  }
  return {};
}

Result<bool> validate_staple(const stapling::BuiltInStapler* built_in, ProcessRunner& processes,
                             const std::string& path) {
  if (built_in != nullptr) return built_in->validate(path).has_value();
  auto output = processes.run("xcrun", stapler_arguments("validate", path));
  if (!output) return failure("Failed to run xcrun stapler: " + output.error());
  return output->succeeded();
}

}  // namespace

std::vector<std::string> parse_signing_identities(std::string_view output) {
  std::vector<std::string> identities;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("Developer ID Application") == std::string_view::npos) continue;
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (first == std::string_view::npos || first == last) continue;
    identities.emplace_back(line.substr(first + 1, last - first - 1));
  }
  return identities;
}

Json code_signing_support(const ProcessRunner& processes) {
  Json support = Json::object();
  std::optional<std::string> reason;
  // Signing needs both: codesign signs, security lists the identities.
  for (const char* tool : {"codesign", "security"}) {
    if (!reason && !processes.find(tool)) {
      reason = std::string("Code signing needs Apple's ") + tool + ", which this system does not have";
    }
  }
  support["available"] = !reason;
  support["reason"] = reason ? Json(*reason) : Json(nullptr);
  return support;
}

std::vector<std::string> codesign_arguments(const std::string& identity, const std::string& path) {
  return {"--deep", "--force", "--options", "runtime", "--sign", identity, "--timestamp", safe_path_argument(path)};
}

std::vector<std::string> stapler_arguments(std::string_view action, const std::string& path) {
  return {"stapler", std::string(action), safe_path_argument(path)};
}

NamedBodies stapler_commands(const std::shared_ptr<ProcessRunner>& processes,
                             const std::shared_ptr<const stapling::BuiltInStapler>& built_in) {
  return {
      {"list_signing_identities",
       [processes](const Arguments&) { return answer(list_signing_identities(*processes)); }},
      {"code_signing_support",
       [processes](const Arguments&) -> Result<Json> { return code_signing_support(*processes); }},
      {"codesign",
       [processes](const Arguments& arguments) {
         return answer(codesign(*processes, arguments.string("appPath"), arguments.string("identity")));
       }},
      {"staple",
       [processes, built_in](const Arguments& arguments) {
         return answer(staple(built_in.get(), *processes, arguments.string("appPath")));
       }},
      {"validate_staple",
       [processes, built_in](const Arguments& arguments) {
         return answer(validate_staple(built_in.get(), *processes, arguments.string("appPath")));
       }},
  };
}

}  // namespace tollimerra
