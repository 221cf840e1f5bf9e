#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/registry.hpp"
#include "core/result.hpp"
#include "shell/asset_catalog.hpp"
#include "shell/serve_access.hpp"
#include "shell/web_exchange.hpp"

namespace tollimerra {

using RevealFunction = std::function<Status(const std::string& path)>;

// The routes of `tollimerra serve`, behind its access guard:
// - GET any path: the embedded UI (a route path gets the document);
// - POST /api/invoke {"command", "args"}: 200 with the command's JSON result;
//   on failure the error text alone as the body, with 422 for a command's
//   own failure, 400 for arguments it refuses, 404 for an unknown command;
// - POST /api/reveal {"path"}: shows the item in the file manager of the
//   machine the server runs on.
class ServeRouter {
 public:
  ServeRouter(const CommandRegistry& registry, const ServeAccess& access, std::span<const EmbeddedAsset> assets,
              RevealFunction reveal);

  // Blocks while a command runs; call it on a worker thread.
  [[nodiscard]] WebResponse handle(const WebRequest& request) const;

 private:
  [[nodiscard]] WebResponse asset(const WebRequest& request) const;
  [[nodiscard]] WebResponse invoke(const WebRequest& request) const;
  [[nodiscard]] WebResponse reveal(const WebRequest& request) const;

  const CommandRegistry& registry_;
  const ServeAccess& access_;
  std::span<const EmbeddedAsset> assets_;
  RevealFunction reveal_;
};

}  // namespace tollimerra
