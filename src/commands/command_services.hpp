#pragma once

#include <memory>

#include "core/clock.hpp"
#include "platform/process.hpp"
#include "services/keychain.hpp"
#include "services/notary_access.hpp"
#include "services/zip.hpp"

namespace tollimerra {

// What the command table is built from. The application's composition root
// makes every part once from the platform's back ends; tests make them from
// fakes, stand-ins and short time-outs. Each command family takes only the
// parts it uses.
struct CommandServices {
  // One store for the process: it serialises the changes of concurrent commands.
  std::shared_ptr<CredentialStore> credentials;
  NotaryAccess notary;
  // The command table makes one packager of these, which looks for `ditto`
  // and `plutil` once.
  zip::PackagingTools packaging;
  // Runs codesign, xcrun and security.
  std::shared_ptr<ProcessRunner> processes;
  MonotonicClock clock;
};

}  // namespace tollimerra
