#include <httplib.h>

#include <algorithm>
#include <memory>

#include "platform/web_server.hpp"

namespace tollimerra {
namespace {

// Commands may wait for a long time (a workflow polls for up to an hour);
// each holds a worker while it runs.
constexpr std::size_t worker_count = 32;
constexpr std::size_t largest_body = std::size_t{8} * 1024 * 1024;

class HttplibWebServer final : public WebServer {
 public:
  HttplibWebServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(worker_count); };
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
  httplib::Server server_;
};

}  // namespace

std::unique_ptr<WebServer> make_web_server() { return std::make_unique<HttplibWebServer>(); }

}  // namespace tollimerra
