#pragma once

#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/progress.hpp"
#include "core/result.hpp"
#include "services/credentials/credential_store.hpp"
#include "services/notary/notary_access.hpp"
#include "services/packaging/zip.hpp"
#include "services/workflow/apple_tools.hpp"
#include "services/workflow/workflow_records.hpp"

namespace tollimerra {

// What a workflow's steps use: the active key, the notary service and its
// bucket, the packager, Apple's tools (or the built-in stapler), the clock
// that times the steps and paces the polls, and where progress goes.
struct WorkflowServices {
  std::shared_ptr<CredentialStore> credentials;
  NotaryAccess notary;
  const zip::Packager& packager;
  AppleTools tools;
  Clock clock;
  // Hears when each step starts and ends, and how far a submission is; none
  // by default.
  std::shared_ptr<ProgressSink> progress;
};

// Runs the preset's steps on the file one after another. A step failure is
// recorded and ends the run with `success` false; an abort fails the whole
// call with its text and reports nothing else.
[[nodiscard]] Result<WorkflowResult> run_workflow(const WorkflowServices& services, const std::string& file_path,
                                                  const std::string& preset, const std::string& signing_identity);

}  // namespace tollimerra
