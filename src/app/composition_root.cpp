/*
 * Builds the set of services that the commands share. compose_services makes the back ends and
 * picks the built-in stapler and signer where the system's tools are absent.
 * compose_services_for_process settles the API key first, calls compose_services, and then adds
 * what comes from the process's environment: the signing identity, extra signing roots, the
 * submission journal and the key. Shared pointers let several services use one back end, such as
 * the secret store behind both credentials and signing identities.
 */
#include "app/composition_root.hpp"

#include <chrono>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/abandoned_files.hpp"
#include "platform/archiver.hpp"
#include "platform/http_client.hpp"
#include "platform/plist_reader.hpp"
#include "platform/secret_store.hpp"
#include "services/credentials/environment_key.hpp"
#include "services/history/local_store_location.hpp"
#include "services/history/submission_journal.hpp"
#include "services/signing/built_in_signer.hpp"
#include "services/signing/environment_identity.hpp"
#include "services/signing/timestamp_authority.hpp"

namespace tollimerra {
namespace {

// Uses the error_code overload so that an unusable temporary directory setting leads to /tmp
// instead of an exception.
std::filesystem::path temporary_directory() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return "/tmp";
  return temporary;
}

}  // namespace

CommandServices compose_services(std::shared_ptr<InterruptionCleanup> interruption_cleanup) {
  std::shared_ptr<ProcessRunner> processes = make_process_runner();
  Endpoints endpoints = endpoints_from_environment();
  std::shared_ptr<PlistReader> plist_reader = make_plist_reader();
  // Like ditto and the built-in archiver, the stapler is chosen once: xcrun
  // when it is on the PATH, otherwise the built-in one.
  auto built_in_stapler =
      stapling::built_in_stapler_unless_xcrun(*processes, endpoints, make_http_client, plist_reader);
  const Clock clock = system_clock();
  // One store serves both the signing identities and the credentials. The identities take a copy
  // of the pointer here; the credentials take the last one by move further down.
  std::shared_ptr<SecretStore> secrets = make_platform_secret_store();
  auto signing_identities =
      std::make_shared<signing::SigningIdentities>(std::make_shared<signing::IdentityStore>(secrets));
  // Chosen once like the stapler: codesign when it is on the PATH, otherwise
  // the built-in signer.
  std::shared_ptr<const signing::BuiltInSigner> built_in_signer;
  // With codesign on the PATH the pointer stays null, and that null is what CommandServices
  // carries.
  if (!processes->find("codesign")) {
    built_in_signer = std::make_shared<const signing::BuiltInSigner>(
        signing_identities, make_http_client, signing::timestamp_settings_from_environment(), clock.wall_now);
  }
  // The initializers run in the order written, which the moves rely on: interruption_cleanup is
  // copied for the notary and only then moved into the packaging tools. The endpoints and the
  // property-list reader can be moved because the stapler was made before this point.
  return CommandServices{
      .credentials = std::make_shared<CredentialStore>(std::move(secrets)),
      .notary =
          NotaryAccess{
              .endpoints = std::move(endpoints),
              .http = make_http_client,
              .timeouts = ServiceTimeouts{},
              .clock = clock,
              .interruption_cleanup = interruption_cleanup,
          },
      .signing_identities = std::move(signing_identities),
      .packaging =
          zip::PackagingTools{
              .processes = processes,
              .archiver = make_archiver(),
              .plist_reader = std::move(plist_reader),
              .temporary_directory = temporary_directory(),
              .process_id = current_process_id(),
              .wall_now = clock.wall_now,
              .interruption_cleanup = std::move(interruption_cleanup),
              .process_running = process_exists,
          },
      .processes = processes,
      .built_in_stapler = std::move(built_in_stapler),
      .built_in_signer = std::move(built_in_signer),
      .extra_signing_roots = std::nullopt,
      .clock = clock,
  };
}

// Settles the key before any service is made, so a key that is only partly named fails early. A
// journal path that can't be found also ends in a failure, not in services without a journal.
Result<CommandServices> compose_services_for_process(std::shared_ptr<InterruptionCleanup> interruption_cleanup,
                                                     std::optional<EnvironmentKey> command_line_key) {
  const EnvironmentLookup environment = process_environment();
  Result<std::optional<EnvironmentKey>> key = std::move(command_line_key);
  // The environment is read only when the command line named no key. After this line the result is
  // an error, an empty optional (no key named) or a key.
  if (!key->has_value()) key = environment_key(environment);
  if (!key) return failure(key.error());
  CommandServices services = compose_services(std::move(interruption_cleanup));
  // A .p12 file named wrongly is reported when an identity is needed, not
  // here: most commands never sign.
  services.signing_identities->use_environment(signing::identity_variables(environment));
  // A variable that is set but empty counts as unset, so the roots stay nullopt.
  if (auto roots = environment("TOLLIMERRA_SIGN_TRUST"); roots && !roots->empty()) {
    services.extra_signing_roots = std::move(roots);
  }
  auto journal_file = history::local_store_path(environment);
  if (!journal_file) return failure(journal_file.error());
  // The journal is added only here; compose_services by itself doesn't set one. It gets this
  // process's number and a liveness check.
  services.notary.journal = std::make_shared<history::SubmissionJournal>(
      std::move(*journal_file), services.clock.wall_now,
      [](const std::string& message) { std::cerr << message << '\n'; }, make_platform_secret_store(),
      history::JournalProcess{.self = current_process_id(), .alive = process_exists});
  std::optional<EnvironmentKey>& named = *key;
  if (named.has_value()) {
    // The warning has to be worked out before the next statement moves the key away.
    if (auto warning = key_file_warning(*named)) std::cerr << *warning << '\n';
    services.credentials->use_environment_key(std::move(*named));
  }
  return services;
}

}  // namespace tollimerra
