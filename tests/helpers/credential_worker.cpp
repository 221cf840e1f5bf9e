// Uses the credential store on the platform keychain from a process of its
// own, for tests that need several processes at the keychain at once.
//
//   credential_worker LOCK_DIR list
//       prints the key list as JSON
//   credential_worker LOCK_DIR churn PREFIX COUNT
//       adds the keys PREFIX-0 ... PREFIX-(COUNT-1), deleting each odd one
//       right after adding it
//
// A failure is printed on standard error and ends the process with status 1.
#include <iostream>
#include <string>
#include <vector>

#include "platform/secret_store.hpp"
#include "services/keychain.hpp"

namespace {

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
    if (!summaries) return fail(summaries.error());
    std::cout << Json(*summaries).dump() << '\n';
    return 0;
  }
  if (args[1] == "churn" && args.size() == 4) {
    const int count = std::stoi(args[3]);
    for (int index = 0; index < count; ++index) {
      const std::string key_id = args[2] + "-" + std::to_string(index);
      if (auto added = store.store_credential({key_id, "issuer", "label"}, "p8 " + key_id); !added) {
        return fail(added.error());
      }
      if (index % 2 == 1) {
        if (auto deleted = store.delete_credential(key_id); !deleted) return fail(deleted.error());
      }
    }
    return 0;
  }
  return fail("credential_worker: unknown command");
}
