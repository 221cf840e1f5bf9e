#include "app/platform_context.hpp"

#include <memory>
#include <utility>

namespace tollimerra {

CoreContext platform_context() {
  zip::PackagingTools packaging = zip::platform_packaging_tools();
  return CoreContext{
      .endpoints = endpoints_from_environment(),
      .credentials = std::make_shared<CredentialStore>(make_platform_secret_store()),
      .processes = packaging.processes,
      .packaging = std::move(packaging),
  };
}

}  // namespace tollimerra
