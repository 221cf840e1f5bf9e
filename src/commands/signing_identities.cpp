#include "commands/signing_identities.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/wipe.hpp"
#include "services/signing/environment_identity.hpp"
#include "services/signing/identity_document.hpp"
#include "services/workflow/apple_tools.hpp"

namespace tollimerra {
namespace {

using signing::IdentityKind;
using signing::IdentitySummary;

// The .p12 file is read here, in the core, so that neither the key nor the
// file's bytes pass through the page or the command line that chose it.
Result<Json> import_signing_identity(signing::SigningIdentities& identities, const Arguments& arguments) {
  std::string password = arguments.string("password");
  WipeOnExit wipe_password(password);
  const signing::SigningIdentity identity = TRY(signing::read_p12_file(arguments.string("p12Path"), password));
  return signing::to_json(TRY(identities.keychain().import(identity)));
}

Result<Json> signing_identities(signing::SigningIdentities& identities) {
  Json listed = Json::array();
  for (const IdentitySummary& summary : TRY(identities.list())) listed.push_back(signing::to_json(summary));
  return listed;
}

// The identities are only asked where `security` is absent: a caller that
// has the tool need not have them.
Result<std::vector<std::string>> list_signing_identities(const std::shared_ptr<signing::SigningIdentities>& identities,
                                                         const std::shared_ptr<ProcessRunner>& processes) {
  if (processes->find("security")) {
    auto listed = AppleTools(processes, nullptr).signing_identities();
    if (!listed) return failure("Failed to list identities: ", listed.error());
    return listed;
  }
  auto summaries = identities->list();
  if (!summaries) return failure("Failed to list identities: ", summaries.error());
  std::vector<std::string> names;
  for (const IdentitySummary& summary : *summaries) {
    if (summary.kind == IdentityKind::Application) names.push_back(summary.identity);
  }
  return names;
}

}  // namespace

NamedBodies signing_identity_commands(const std::shared_ptr<signing::SigningIdentities>& identities,
                                      const std::shared_ptr<ProcessRunner>& processes) {
  return {
      {"import_signing_identity",
       [identities](const Arguments& arguments) { return import_signing_identity(*identities, arguments); }},
      {"signing_identities", [identities](const Arguments&) { return signing_identities(*identities); }},
      {"delete_signing_identity",
       [identities](const Arguments& arguments) {
         return answer(identities->keychain().remove(arguments.string("sha1")));
       }},
      {"list_signing_identities",
       [identities, processes](const Arguments&) { return answer(list_signing_identities(identities, processes)); }},
  };
}

}  // namespace tollimerra
