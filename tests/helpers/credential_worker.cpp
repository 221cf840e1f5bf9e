// Uses the credential store on the platform keychain from a process of its
// own, for tests that need several processes at the keychain at once.
//
//   credential_worker LOCK_DIR list
//       prints the key list as JSON
//   credential_worker LOCK_DIR churn PREFIX COUNT
//       adds the keys PREFIX-0 ... PREFIX-(COUNT-1), deleting each odd one
//       right after adding it
//   credential_worker LOCK_DIR add-killing-keyring KEY_ID CALLS DAEMON_PID
//       adds the key KEY_ID (private key text "p8 KEY_ID"), killing the
//       keychain daemon DAEMON_PID outright once CALLS keychain calls have
//       answered; prints "killed" when that happened before the add ended
//
// A failure is printed on standard error and ends the process with status 1.
#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/secret_store.hpp"
#include "services/credentials/credential_store.hpp"

namespace {

// The platform keychain, whose daemon dies (SIGKILL, as in a crash) right
// after the given number of calls have answered; the calls after that meet
// whatever the session then offers.
class KeychainThatDies final : public tollimerra::SecretStore {
 public:
  KeychainThatDies(std::unique_ptr<tollimerra::SecretStore> keychain, int calls_before_death, pid_t daemon)
      : keychain_(std::move(keychain)), calls_left_(calls_before_death), daemon_(daemon) {}

  tollimerra::Result<std::optional<std::string>> read(const tollimerra::SecretEntry& entry) override {
    return counted(keychain_->read(entry));
  }
  tollimerra::Status write(const tollimerra::SecretEntry& entry, const std::string& value) override {
    return counted(keychain_->write(entry, value));
  }
  tollimerra::Result<bool> remove(const tollimerra::SecretEntry& entry) override {
    return counted(keychain_->remove(entry));
  }
  tollimerra::Status reach() override { return counted(keychain_->reach()); }
  [[nodiscard]] bool killed() const { return killed_; }

 private:
  template <typename Answer>
  Answer counted(Answer answer) {
    if (--calls_left_ == 0) killed_ = ::kill(daemon_, SIGKILL) == 0;
    return answer;
  }

  std::unique_ptr<tollimerra::SecretStore> keychain_;
  int calls_left_;
  pid_t daemon_;
  bool killed_ = false;
};

int fail(const std::string& message) {
  std::cerr << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tollimerra;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return fail("usage: credential_worker LOCK_DIR list | churn PREFIX COUNT");
  CredentialStore store(std::shared_ptr<SecretStore>(make_platform_secret_store()), args[0]);

  if (args[1] == "list" && args.size() == 2) {
    auto summaries = store.list_credentials();
    if (!summaries) return fail(summaries.error().text);
    std::cout << Json(*summaries).dump() << '\n';
    return 0;
  }
  if (args[1] == "churn" && args.size() == 4) {
    const int count = std::stoi(args[3]);
    for (int index = 0; index < count; ++index) {
      const std::string key_id = args[2] + "-" + std::to_string(index);
      if (auto added = store.store_credential({key_id, "issuer", "label"}, "p8 " + key_id); !added) {
        return fail(added.error().text);
      }
      if (index % 2 == 1) {
        if (auto deleted = store.delete_credential(key_id); !deleted) return fail(deleted.error().text);
      }
    }
    return 0;
  }
  if (args[1] == "add-killing-keyring" && args.size() == 5) {
    auto keychain = std::make_shared<KeychainThatDies>(make_platform_secret_store(), std::stoi(args[3]),
                                                       static_cast<pid_t>(std::stoi(args[4])));
    CredentialStore dying(keychain, args[0]);
    const std::string& key_id = args[2];
    auto added = dying.store_credential({key_id, "issuer", "label"}, "p8 " + key_id);
    if (keychain->killed()) std::cout << "killed\n";
    if (!added) return fail(added.error().text);
    return 0;
  }
  return fail("credential_worker: unknown command");
}
