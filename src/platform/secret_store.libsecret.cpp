#include "platform/secret_store.hpp"

namespace tollimerra {

// Placeholder until the Secret Service back end lands.
std::unique_ptr<SecretStore> make_platform_secret_store() { return nullptr; }

}  // namespace tollimerra
