#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/web_server.hpp"

namespace tollimerra {
namespace {

using Clock = std::chrono::steady_clock;

// Commands may wait for a long time (a workflow polls for up to an hour) and
// each holds its connection's thread while it runs, so connections get a
// thread each, up to this many at once.
constexpr std::size_t most_connections = 256;
constexpr std::size_t largest_body = std::size_t{8} * 1024 * 1024;
// A browser on the same machine sends a whole request at once; a client that
// has not finished its request by then is dropped, so that slow or idle
// clients cannot hold threads that real requests need.
constexpr std::chrono::milliseconds request_read_limit{5'000};
// How long one write may wait for the client to take more of an answer.
constexpr std::chrono::milliseconds write_wait_limit{30'000};

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool wait_for(int socket, short events, int timeout_ms) {
  pollfd entry{.fd = socket, .events = events, .revents = 0};
  for (;;) {
    int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One connection's socket, with a deadline for everything read from it: the
// request line, the headers and the body.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int socket, Clock::time_point read_deadline) : socket_(socket), read_deadline_(read_deadline) {}

  bool is_readable() const override { return wait_for(socket_, POLLIN, milliseconds_until(read_deadline_)); }
  bool is_writable() const override { return wait_for(socket_, POLLOUT, static_cast<int>(write_wait_limit.count())); }

  ssize_t read(char* buffer, size_t size) override {
    if (!is_readable()) return -1;
    for (;;) {
      ssize_t received = ::recv(socket_, buffer, size, 0);
      if (received < 0 && errno == EINTR) continue;
      return received;
    }
  }

  ssize_t write(const char* data, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ip.clear();
    port = 0;
    if (query(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(), service.data(),
                      service.size(), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host.data();
      const std::string_view digits(service.data());
      std::from_chars(digits.data(), digits.data() + digits.size(), port);
    }
  }

  int socket_;
  Clock::time_point read_deadline_;
};

// A thread for each connection, up to `most_connections`; beyond that the
// listener waits for one to end and further clients wait in the system's
// queue of pending connections.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ < most_connections; });
    ++running_;
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard done(mutex_);
      --running_;
      changed_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
};

// The library's server with its connection handling replaced: one request
// per connection, read under a deadline.
class GuardedServer final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t socket) override {
    DeadlineStream stream(socket, Clock::now() + request_read_limit);
    bool connection_closed = false;
    const bool answered = process_request(stream, /*close_connection=*/true, connection_closed, nullptr);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return answered;
  }
};

class HttplibWebServer final : public WebServer {
 public:
  HttplibWebServer() {
    server_.new_task_queue = [] { return new ThreadPerConnection(); };
    server_.set_payload_max_length(largest_body);
  }
  Result<std::uint16_t> bind(const std::string& host, std::uint16_t port) override {
    if (port == 0) {
      int chosen = server_.bind_to_any_port(host);
      if (chosen <= 0) return failure("Cannot listen on " + host + ": no free port");
      return static_cast<std::uint16_t>(chosen);
    }
    if (!server_.bind_to_port(host, port)) {
      return failure("Cannot listen on " + host + ":" + std::to_string(port) + ": the port is in use or not allowed");
    }
    return port;
  }

  Status run(WebHandler handler) override {
    auto adapter = [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
      WebRequest web_request{.method = request.method, .path = request.path, .body = request.body};
      for (const auto& [name, value] : request.headers) web_request.headers.emplace_back(name, value);
      for (const auto& [name, value] : request.params) web_request.query.emplace_back(name, value);
      WebResponse answer = handler(web_request);
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) response.set_header(name, value);
      if (answer.stream) {
        response.set_chunked_content_provider(
            answer.content_type, [stream = std::move(answer.stream)](std::size_t, httplib::DataSink& sink) {
              stream([&sink](std::string_view text) { return sink.write(text.data(), text.size()); });
              sink.done();
              return true;
            });
        return;
      }
      // A body of known length sent through a provider goes out as it is:
      // the library would otherwise compress text and JSON with Brotli at its
      // slowest setting for any browser that accepts it, which costs far more
      // on loopback than it saves (1.7 s for a 10,000-entry history).
      if (answer.body.empty()) {
        response.set_content(answer.body, answer.content_type);
        return;
      }
      auto body = std::make_shared<const std::string>(std::move(answer.body));
      response.set_content_provider(body->size(), answer.content_type,
                                    [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                    });
    };
    const char* every_path = R"(.*)";
    server_.Get(every_path, adapter);
    server_.Post(every_path, adapter);
    server_.Put(every_path, adapter);
    server_.Patch(every_path, adapter);
    server_.Delete(every_path, adapter);
    server_.Options(every_path, adapter);
    if (!server_.listen_after_bind()) return failure("The server stopped listening");
    return {};
  }

 private:
  GuardedServer server_;
};

}  // namespace

std::unique_ptr<WebServer> make_web_server() { return std::make_unique<HttplibWebServer>(); }

}  // namespace tollimerra
