#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/retry.hpp"
#include "cli/wait_loop.hpp"
#include "core/json.hpp"
#include "core/registry.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"
#include "services/environment_key.hpp"

namespace tollimerra {

// What the verbs ask of the rest of the program. Every call is one try with
// a freshly minted token; the verbs decide about retries from the failure's
// fault. The application's back end sits on the notary client, the stapler
// and the command table; tests use a scripted one.
class VerbBackend : public StatusSource {
 public:
  // Finds the active key, calls `starting` (nothing is said before a key is
  // found), then packages, creates the submission and uploads the file;
  // answers its id. Never tried twice: a second try would make a second
  // submission.
  [[nodiscard]] virtual Result<std::string> submit(const std::filesystem::path& path,
                                                   const std::function<void()>& starting) = 0;
  [[nodiscard]] virtual Attempt<std::vector<SubmissionSummary>> history() = 0;
  [[nodiscard]] virtual Attempt<NotarizationLog> log(const std::string& submission_id) = 0;
  // A transient failure means the ticket may not be published yet.
  [[nodiscard]] virtual Attempt<void> staple(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual Result<bool> validate(const std::filesystem::path& path) = 0;
  // Checks the process's active key (from the environment or the keychain)
  // against the App Store Connect API; answers the service's message.
  [[nodiscard]] virtual Result<std::string> test_active_key() = 0;
  // The key the TOLLIMERRA_API_KEY variables name, when they do: it is then
  // the active key and the keychain is not asked for one.
  [[nodiscard]] virtual std::optional<EnvironmentKey> environment_key() const = 0;
  // A command of the command table, for the key verbs.
  [[nodiscard]] virtual Outcome call(std::string_view command, const Json& arguments) = 0;
};

}  // namespace tollimerra
