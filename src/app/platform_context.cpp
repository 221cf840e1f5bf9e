#include "app/platform_context.hpp"

#include <memory>
#include <utility>

namespace tollimerra {

CoreContext platform_context() {
  zip::PackagingTools packaging = zip::platform_packaging_tools();
  Endpoints endpoints = endpoints_from_environment();
  // Like ditto and the built-in archiver, the stapler is chosen once: xcrun
  // when it is on the PATH, otherwise the built-in one.
  auto built_in_stapler = stapling::built_in_stapler_unless_xcrun(*packaging.processes, endpoints, make_http_client,
                                                                  packaging.plist_reader);
  return CoreContext{
      .endpoints = std::move(endpoints),
      .credentials = std::make_shared<CredentialStore>(make_platform_secret_store()),
      .processes = packaging.processes,
      .packaging = std::move(packaging),
      .built_in_stapler = std::move(built_in_stapler),
  };
}

}  // namespace tollimerra
