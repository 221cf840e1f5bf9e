#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tollimerra::testing {

LoopbackServer::~LoopbackServer() {
  routes.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  port_ = routes.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { routes.listen_after_bind(); });
  while (!routes.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int closed_loopback_port() {
  // Bind without listening, learn the port, and close: nothing answers there
  // until some other program happens to take it.
  int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) throw std::runtime_error("cannot create a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);  // NOLINT: the sockets API takes this cast
  if (::bind(socket_fd, generic, length) != 0 || ::getsockname(socket_fd, generic, &length) != 0) {
    ::close(socket_fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  ::close(socket_fd);
  return ntohs(address.sin_port);
}

}  // namespace tollimerra::testing
