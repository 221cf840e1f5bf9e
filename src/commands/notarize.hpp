#pragma once

#include <memory>

#include "commands/command_body.hpp"
#include "core/progress.hpp"
#include "services/credentials/credential_store.hpp"
#include "services/notary/notary_access.hpp"
#include "services/packaging/zip.hpp"

namespace tollimerra {

// submit_for_notarization, check_status, get_history, get_log. A submission
// reports its progress to `progress`, when there is one.
[[nodiscard]] NamedBodies notarize_commands(const std::shared_ptr<CredentialStore>& store, NotaryAccess notary,
                                            std::shared_ptr<const zip::Packager> packager,
                                            std::shared_ptr<ProgressSink> progress);

}  // namespace tollimerra
