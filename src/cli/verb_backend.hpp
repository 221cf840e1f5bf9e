#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/registry.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"
#include "services/credentials/environment_key.hpp"
#include "services/history/local_store.hpp"
#include "services/notary/notarization.hpp"
#include "services/notary/submission_resumption.hpp"
#include "services/retry/verdict_wait.hpp"
#include "services/signing/built_in_signer.hpp"

namespace tollimerra {

// What the verbs ask of the rest of the program. Every call is one try with
// a freshly minted token; the verbs decide about retries from the error's
// kind. The application's back end sits on the notary client, the stapler
// and the command table; tests use a scripted one.
// What `tollimerra wait` without an id found to carry on: the newest
// unfinished submission of this machine, taken up; or, when none is left,
// the newest one that ended; or nothing at all.
struct LatestWork {
  std::optional<history::JournalSubmission> row;
  std::optional<TakenUp> taken_up;
};

class VerbBackend : public retry::StatusSource {
 public:
  // Finds the active key, calls `starting` (nothing is said before a key is
  // found), then packages, creates the submission and uploads the file.
  // Fails only when no key is found or packaging fails; otherwise answers
  // the id once the submission exists, and whether the rest went through.
  // Never tried twice: a second try would make a second submission.
  [[nodiscard]] virtual Result<SubmissionAttempt> submit(const std::filesystem::path& path,
                                                         const std::function<void()>& starting) = 0;
  [[nodiscard]] virtual Result<std::vector<SubmissionSummary>> history() = 0;
  [[nodiscard]] virtual Result<NotarizationLog> log(const std::string& submission_id) = 0;
  // NotFound means the ticket may not be published yet.
  [[nodiscard]] virtual Status staple(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual Result<bool> validate(const std::filesystem::path& path) = 0;
  // Whether a ticket could be stapled to the item at `path` (an application
  // bundle, a disk image or a package), asked before anything is uploaded;
  // fails Unsupported with a text that says what to staple instead.
  [[nodiscard]] virtual Status can_carry_staple(const std::filesystem::path& path) = 0;
  // Checks the process's active key (from the environment or the keychain)
  // against the App Store Connect API; answers the service's message.
  [[nodiscard]] virtual Result<std::string> test_active_key() = 0;
  // The key the TOLLIMERRA_API_KEY variables name, when they do: it is then
  // the active key and the keychain is not asked for one.
  [[nodiscard]] virtual std::optional<EnvironmentKey> environment_key() const = 0;
  // What TOLLIMERRA_SIGN_P12_PASSWORD holds, when it is set: `identities
  // import` takes the .p12 file's password from it before asking.
  [[nodiscard]] virtual std::optional<std::string> p12_password_variable() const = 0;
  // Signs the Mach-O file at `path`: with Apple's codesign where the system
  // has it, otherwise with the built-in signer. Failures read "Code signing
  // failed: " and the reason, as the codesign command's do.
  [[nodiscard]] virtual Result<signing::SignReport> sign(const std::filesystem::path& path,
                                                         const signing::SignRequest& request) = 0;
  // A command of the command table, for the key, identity and verification
  // verbs.
  [[nodiscard]] virtual Outcome call(std::string_view command, const Json& arguments) = 0;

  // The local store's submissions: those not ended, oldest first, and
  // every one, newest first. Unsupported where no store is kept.
  [[nodiscard]] virtual Result<std::vector<history::JournalSubmission>> unfinished_submissions() {
    return failure(ErrorKind::Unsupported, std::string("no local store is kept here"));
  }
  [[nodiscard]] virtual Result<std::vector<history::JournalSubmission>> local_submissions() {
    return failure(ErrorKind::Unsupported, std::string("no local store is kept here"));
  }
  // Claims the newest unfinished submission no running process works on
  // and takes it up (see take_up_submission).
  [[nodiscard]] virtual Result<LatestWork> take_up_latest() {
    return failure(ErrorKind::Unsupported, std::string("no local store is kept here"));
  }
};

}  // namespace tollimerra
