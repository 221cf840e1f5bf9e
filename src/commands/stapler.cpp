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

NamedBodies stapler_commands(const std::shared_ptr<ProcessRunner>& processes,
                             const std::shared_ptr<const stapling::BuiltInStapler>& built_in) {
  auto tools = std::make_shared<const AppleTools>(processes, built_in);
  return {
      {"staple", [tools](const Arguments& arguments) { return answer(staple(*tools, arguments.string("appPath"))); }},
      {"validate_staple",
       [tools](const Arguments& arguments) { return answer(validate_staple(*tools, arguments.string("appPath"))); }},
  };
}

}  // namespace tollimerra
