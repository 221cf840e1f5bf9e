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
#include "core/settings.hpp"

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
  // The final answer's header lines, in the order received.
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
  std::chrono::milliseconds timeout{30'000};
  // Extra trusted certificate authorities (PEM), beside the system's.
  std::optional<std::string> ca_file;
  // URL schemes this client may speak, for the request and any redirect;
  // anything else (file:, ftp: ...) is refused before a byte is sent.
  std::vector<std::string> allowed_schemes{"https"};
};

// Builds a client on the platform's HTTP library (libcurl).
[[nodiscard]] Result<std::unique_ptr<HttpClient>> make_http_client(const HttpClientOptions& options);

}  // namespace tollimerra
