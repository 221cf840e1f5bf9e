#pragma once

#include <memory>
#include <string>

#include "commands/command_body.hpp"
#include "commands/command_services.hpp"
#include "services/workflow/workflow_records.hpp"

namespace tollimerra {

// run_workflow.
[[nodiscard]] NamedBodies workflow_commands(const CommandServices& services,
                                            const std::shared_ptr<const zip::Packager>& packager);

// The workflow runner of services/workflow_runner on the command table's
// services: the preset's steps on the file one after another. A step failure
// is recorded and ends the run with `success` false; an abort fails the whole
// call with its text and reports nothing else.
[[nodiscard]] Result<WorkflowResult> run_workflow(const CommandServices& services, const zip::Packager& packager,
                                                  const std::string& file_path, const std::string& preset,
                                                  const std::string& signing_identity);

}  // namespace tollimerra
