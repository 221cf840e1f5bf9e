#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/http_client.hpp"

namespace tollimerra::testing {

// An HTTP transport inside the process. Its factory records the options of
// every client made; the clients record every request and answer from the
// test's handler. Like the real transport, a client refuses a URL whose
// scheme it was not allowed to speak before anything is "sent".
class FakeHttp : public std::enable_shared_from_this<FakeHttp> {
 public:
  using Handler = std::function<Result<HttpResponse>(const HttpRequest&)>;

  struct Sent {
    // Which client sent it: the index into `clients()`.
    std::size_t client;
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The bytes of a body streamed from a file, as the client read them.
    std::optional<std::string> file_body;
    std::uint64_t answer_limit = 0;
  };

  static std::shared_ptr<FakeHttp> make() { return std::shared_ptr<FakeHttp>(new FakeHttp()); }

  // Answers every later request.
  void answer(Handler handler) {
    std::scoped_lock lock(mutex_);
    handler_ = std::move(handler);
  }
  // Makes every later attempt to build a client fail with `reason`.
  void refuse_clients(std::string reason) {
    std::scoped_lock lock(mutex_);
    refusal_ = std::move(reason);
  }

  [[nodiscard]] HttpClientFactory factory() {
    return [self = shared_from_this()](const HttpClientOptions& options) { return self->make_client(options); };
  }

  [[nodiscard]] std::vector<HttpClientOptions> clients() const {
    std::scoped_lock lock(mutex_);
    return clients_;
  }
  [[nodiscard]] std::vector<Sent> sent() const {
    std::scoped_lock lock(mutex_);
    return sent_;
  }

 private:
  class Client;

  FakeHttp() = default;
  Result<std::unique_ptr<HttpClient>> make_client(const HttpClientOptions& options);
  Result<HttpResponse> send(std::size_t client, const HttpRequest& request);

  mutable std::mutex mutex_;
  Handler handler_ = [](const HttpRequest&) -> Result<HttpResponse> { return HttpResponse{.status = 404, .body = {}}; };
  std::optional<std::string> refusal_;
  std::vector<HttpClientOptions> clients_;
  std::vector<Sent> sent_;
};

// A 2xx answer with `body`, and an answer of any status.
inline HttpResponse ok(std::string body) { return HttpResponse{.status = 200, .body = std::move(body)}; }
inline HttpResponse status(std::uint16_t code, std::string body = {}) {
  return HttpResponse{.status = code, .body = std::move(body)};
}

}  // namespace tollimerra::testing
