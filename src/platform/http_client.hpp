#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

// A request body read from an open file as it is sent, so that the file is
// never held in memory whole. The caller keeps the file open for the call.
// Exactly `length` bytes are sent from the file's current position: a file
// that ends sooner fails the request instead of leaving the server waiting,
// and one that grew is not read past the length announced.
struct FileBody {
  std::FILE* file = nullptr;
  std::uint64_t length = 0;
  // Told the bytes handed to the transport so far, after every read;
  // answering false stops the request.
  std::function<bool(std::uint64_t bytes_read)> on_read;
};

struct HttpRequest {
  std::string method;
  std::string url;
  // Sent in this order; nothing else is added apart from what the transport
  // derives from the URL and the body (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<FileBody> file_body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // The answer's header fields in the order received (of the last answer
  // when redirects were followed), names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (ignoring case), or nothing.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// One HTTP client with a total time-out per request, covering connecting,
// sending and receiving the whole answer. A transport failure (no
// connection, TLS, time-out) is an error text; any HTTP status is a response.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  [[nodiscard]] virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

struct HttpClientOptions {
  // Total time-out of one request; callers always set it.
  std::chrono::milliseconds timeout{};
  // Extra trusted certificate authorities (PEM), beside the system's.
  std::optional<std::string> ca_file;
  // URL schemes this client may speak, for the request and any redirect;
  // anything else (file:, ftp: ...) is refused before a byte is sent.
  std::vector<std::string> allowed_schemes{"https"};
};

// Builds a client on the platform's HTTP library (libcurl). One client keeps
// its connections open between requests, so a command that sends several
// requests to one host connects once.
[[nodiscard]] Result<std::unique_ptr<HttpClient>> make_http_client(const HttpClientOptions& options);

// How services obtain clients: `make_http_client` in the application; a
// wrapper that watches the exchanges, or a fake, where that is wanted.
using HttpClientFactory = std::function<Result<std::unique_ptr<HttpClient>>(const HttpClientOptions&)>;

}  // namespace tollimerra
