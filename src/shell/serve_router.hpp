#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/registry.hpp"
#include "core/result.hpp"
#include "shell/asset_catalog.hpp"
#include "shell/progress_broadcast.hpp"
#include "shell/serve_access.hpp"
#include "shell/upload_area.hpp"
#include "shell/web_exchange.hpp"

namespace tollimerra {

using RevealFunction = std::function<Status(const std::string& path)>;

// The routes of `tollimerra serve`, behind its access guard:
// - GET any path: the embedded UI (a route path gets the document);
// - POST /api/invoke {"command", "args"}: 200 with the command's JSON result;
//   on failure the error text alone as the body, with 422 for a command's
//   own failure, 400 for arguments it refuses, 404 for an unknown command;
// - POST /api/reveal {"path"}: shows the item in the file manager of the
//   machine the server runs on;
// - GET /api/events: the progress events of every command as Server-Sent
//   Events ("data: " + the event's JSON), a comment line every 15 s between
//   them, for as long as the page listens;
// - POST /api/upload/start {"name", "size"}: 200 {"upload": ID}, or 400 with
//   why the name or the size is refused (413 for a size beyond the limit);
// - POST /api/upload/piece?upload=ID&offset=N with the next bytes as the
//   body: 200 {"received": N}; a piece that does not follow on, or runs
//   past the declared size, is refused;
// - POST /api/upload/finish {"upload"}: 200 {"path"} of the received file;
// - POST /api/upload/discard {"upload"}: removes the file (200 null).
// The upload routes answer 404 when the router has no upload area.
// - POST /api/path-kind {"path"}: 200 {"kind"}: "file", "folder", "other" or
//   "missing", so that a path typed into the page is checked before use.
class ServeRouter {
 public:
  static constexpr std::chrono::milliseconds keep_alive_interval{15'000};

  ServeRouter(const CommandRegistry& registry, const ServeAccess& access, std::span<const EmbeddedAsset> assets,
              RevealFunction reveal, std::shared_ptr<ProgressBroadcast> events, UploadArea* uploads = nullptr);

  // Blocks while a command runs; call it on a worker thread.
  [[nodiscard]] WebResponse handle(const WebRequest& request) const;

 private:
  [[nodiscard]] WebResponse asset(const WebRequest& request) const;
  [[nodiscard]] WebResponse invoke(const WebRequest& request) const;
  [[nodiscard]] WebResponse reveal(const WebRequest& request) const;
  [[nodiscard]] WebResponse events() const;
  [[nodiscard]] WebResponse upload(const WebRequest& request) const;
  [[nodiscard]] static WebResponse path_kind(const WebRequest& request);

  const CommandRegistry& registry_;
  const ServeAccess& access_;
  std::span<const EmbeddedAsset> assets_;
  RevealFunction reveal_;
  std::shared_ptr<ProgressBroadcast> events_;
  UploadArea* uploads_;
};

}  // namespace tollimerra
