#include "commands/stapler.hpp"

#include <string>

#include "services/workflow/apple_tools.hpp"

namespace tollimerra {
namespace {

// A tool's run in the commands' words: `not_started` and the system's reason
// when it could not be started, `refused` and everything it printed when it
// failed.
Status command_status(const ToolRun& run, std::string_view not_started, std::string_view refused) {
  if (!run) return failure(std::string(not_started), run.error());
  if (!run->succeeded) return failure(run->kind, std::string(refused) + run->output_and_errors);
  return {};
}

Status codesign(const AppleTools& tools, const std::string& path, const std::string& identity) {
  return command_status(tools.codesign(identity, path), "Failed to run codesign: ", "Code signing failed: ");
}

Status staple(const AppleTools& tools, const std::string& path) {
  return command_status(tools.staple(path), "Failed to run xcrun stapler: ", stapling_failed_prefix);
}

// Whether the staple is valid; only a tool that cannot be started fails.
Result<bool> validate_staple(const AppleTools& tools, const std::string& path) {
  auto run = tools.validate_staple(path);
  if (!run) return failure("Failed to run xcrun stapler: ", run.error());
  return run->succeeded;
}

}  // namespace

Json code_signing_support(const ProcessRunner& processes) {
  Json support = Json::object();
  std::optional<std::string> reason;
  if (auto missing = missing_signing_tool(processes)) {
    reason = "Code signing needs Apple's " + std::string(*missing) + ", which this system does not have";
  }
  support["available"] = !reason;
  support["reason"] = reason ? Json(*reason) : Json(nullptr);
  return support;
}

NamedBodies stapler_commands(const std::shared_ptr<ProcessRunner>& processes,
                             const std::shared_ptr<const stapling::BuiltInStapler>& built_in) {
  auto tools = std::make_shared<const AppleTools>(processes, built_in);
  return {
      {"code_signing_support",
       [processes](const Arguments&) -> Result<Json> { return code_signing_support(*processes); }},
      {"codesign",
       [tools](const Arguments& arguments) {
         return answer(codesign(*tools, arguments.string("appPath"), arguments.string("identity")));
       }},
      {"staple", [tools](const Arguments& arguments) { return answer(staple(*tools, arguments.string("appPath"))); }},
      {"validate_staple",
       [tools](const Arguments& arguments) { return answer(validate_staple(*tools, arguments.string("appPath"))); }},
  };
}

}  // namespace tollimerra
