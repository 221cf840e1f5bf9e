#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/progress.hpp"
#include "platform/process.hpp"
#include "services/credentials/credential_store.hpp"
#include "services/notary/notary_access.hpp"
#include "services/packaging/zip.hpp"
#include "services/signing/built_in_signer.hpp"
#include "services/signing/signing_identities.hpp"
#include "services/stapling/stapler.hpp"

namespace tollimerra {

// What the command table is built from. The application's composition root
// makes every part once from the platform's back ends; tests make them from
// fakes, stand-ins and short time-outs. Each command family takes only the
// parts it uses.
struct CommandServices {
  // One store for the process: it serialises the changes of concurrent commands.
  std::shared_ptr<CredentialStore> credentials;
  NotaryAccess notary;
  // The Developer ID identities of the keychain and of the TOLLIMERRA_SIGN_P12
  // variables; signers find theirs here.
  std::shared_ptr<signing::SigningIdentities> signing_identities;
  // The command table makes one packager of these, which looks for `ditto`
  // and `plutil` once.
  zip::PackagingTools packaging;
  // Runs codesign, xcrun and security.
  std::shared_ptr<ProcessRunner> processes;
  // Set when `xcrun` is absent: staple, validate_staple and the Staple and
  // Verify steps then use it instead of `xcrun stapler`.
  std::shared_ptr<const stapling::BuiltInStapler> built_in_stapler;
  // Set when `codesign` is absent: codesign and the CodeSign step use it
  // instead.
  std::shared_ptr<const signing::BuiltInSigner> built_in_signer;
  // A PEM file of roots that signature verification trusts beside Apple's
  // (TOLLIMERRA_SIGN_TRUST).
  std::optional<std::string> extra_signing_roots;
  Clock clock;
  // Where submissions and workflows report how far they are; none by default.
  std::shared_ptr<ProgressSink> progress;
};

}  // namespace tollimerra
