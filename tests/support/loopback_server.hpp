#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tollimerra::testing {

// A plain HTTP server on 127.0.0.1 and a free port, serving the handlers
// the test registers on `routes` before calling start().
class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  void start();
  [[nodiscard]] std::string url(const std::string& path = "") const;
  [[nodiscard]] int port() const { return port_; }

  httplib::Server routes;

 private:
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens.
[[nodiscard]] int closed_loopback_port();

}  // namespace tollimerra::testing
