#pragma once

#include <memory>

#include "core/settings.hpp"
#include "platform/secret_store.hpp"

namespace tollimerra {

// What command bodies reach the outside world through. The application
// builds it once from the platform's back ends; tests build it from fakes
// and stand-ins.
struct CoreContext {
  Endpoints endpoints;
  std::shared_ptr<SecretStore> secrets;
};

}  // namespace tollimerra
