#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "shell/web_exchange.hpp"

namespace tollimerra {

// A small HTTP/1.1 server.
class WebServer {
 public:
  virtual ~WebServer() = default;
  // Listens on `host` at `port` (0: a free port the system picks); answers
  // the port.
  [[nodiscard]] virtual Result<std::uint16_t> bind(const std::string& host, std::uint16_t port) = 0;
  // Serves until the process ends.
  [[nodiscard]] virtual Status run(WebHandler handler) = 0;
};

[[nodiscard]] std::unique_ptr<WebServer> make_web_server();

}  // namespace tollimerra
