/*
 * Connects the command table to the workflow runner: the command body reads its arguments, calls
 * the wrapper here, and turns the result into JSON. The wrapper gathers the runner's services out
 * of the command services for each run.
 */
#include "commands/workflow.hpp"

#include "services/workflow/workflow_runner.hpp"

namespace tollimerra {

Result<WorkflowResult> run_workflow(const CommandServices& services, const zip::Packager& packager,
                                    const std::string& file_path, const std::string& preset,
                                    const std::string& signing_identity) {
  const WorkflowServices workflow{
      .credentials = services.credentials,
      .notary = services.notary,
      .packager = packager,
      .tools = AppleTools(services.processes, services.built_in_stapler, services.built_in_signer),
      .clock = services.clock,
      .progress = services.progress};
  // The type of the first argument selects the runner's own overload, so this is not a recursive
  // call. `workflow` needs to live only until the runner returns.
  return run_workflow(workflow, file_path, preset, signing_identity);
}

NamedBodies workflow_commands(const CommandServices& services, const std::shared_ptr<const zip::Packager>& packager) {
  return {
      {"run_workflow",
       [services, packager](const Arguments& arguments) -> Result<Json> {
         auto result = run_workflow(services, *packager, arguments.string("filePath"), arguments.string("preset"),
                                    arguments.string("signingIdentity"));
         if (!result) return failure(result.error());
         return to_json(*result);
       }},
  };
}

}  // namespace tollimerra
