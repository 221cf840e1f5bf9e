#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollimerra {

struct WebRequest {
  std::string method;
  std::string path;  // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  std::string body;

  // The first header or query value of that name (header names ignore case).
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  [[nodiscard]] std::optional<std::string_view> query_value(std::string_view name) const;
};

// Writes one piece of a streamed body; answers false once the client has gone.
using StreamWrite = std::function<bool(std::string_view text)>;

struct WebResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body written while it is sent, instead of `body` (an event stream):
  // called once on the answering thread, it writes until it returns.
  std::function<void(const StreamWrite& write)> stream;
};

// Answers one request; called on the server's worker threads, any number at
// once.
using WebHandler = std::function<WebResponse(const WebRequest&)>;

}  // namespace tollimerra
