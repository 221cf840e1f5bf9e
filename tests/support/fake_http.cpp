/*
 * Carries HTTP requests inside the process. A client holds only its index and the shared FakeHttp,
 * so its send() comes back to FakeHttp::send(), which records the request, checks the scheme, asks
 * the handler and then checks the answer's size. One mutex guards the handler, the refusal and
 * both records.
 */
#include "support/fake_http.hpp"

#include <algorithm>
#include <cstdio>

namespace tollimerra::testing {
namespace {

std::string scheme_of(const std::string& url) {
  const auto separator = url.find("://");
  return separator == std::string::npos ? std::string() : url.substr(0, separator);
}

// Reads from the file's current position and leaves it after the bytes read; a file with fewer
// bytes left gives a shorter string, without padding.
std::string read_whole(std::FILE* file, std::uint64_t length) {
  std::string bytes(length, '\0');
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  bytes.resize(read);
  return bytes;
}

}  // namespace

class FakeHttp::Client final : public HttpClient {
 public:
  Client(std::shared_ptr<FakeHttp> http, std::size_t index) : http_(std::move(http)), index_(index) {}
  Result<HttpResponse> send(const HttpRequest& request) override { return http_->send(index_, request); }

 private:
  std::shared_ptr<FakeHttp> http_;
  std::size_t index_;
};

Result<std::unique_ptr<HttpClient>> FakeHttp::make_client(const HttpClientOptions& options) {
  std::scoped_lock lock(mutex_);
  if (refusal_) return failure(*refusal_);
  // The list only grows, so a client's index stays valid. A refused attempt returns above and is
  // not listed.
  clients_.push_back(options);
  return std::make_unique<Client>(shared_from_this(), clients_.size() - 1);
}

Result<HttpResponse> FakeHttp::send(std::size_t client, const HttpRequest& request) {
  Handler handler;
  {
    std::scoped_lock lock(mutex_);
    Sent sent{.client = client,
              .method = request.method,
              .url = request.url,
              .headers = request.headers,
              .body = request.body,
              .file_body = std::nullopt,
              .answer_limit = request.answer_limit};
    if (request.file_body) sent.file_body = read_whole(request.file_body->file, request.file_body->length);
    sent_.push_back(std::move(sent));
    const auto& allowed = clients_.at(client).allowed_schemes;
    const std::string scheme = scheme_of(request.url);
    if (std::ranges::find(allowed, scheme) == allowed.end()) {
      return failure("Protocol \"" + scheme + "\" not allowed for this client");
    }
    // Copied so that it can run after the lock is released: a handler may then call answer() or
    // sent() without deadlocking.
    handler = handler_;
  }
  auto answer = handler(request);
  // Like the real transport, an answer beyond the request's limit is a
  // transport failure.
  if (answer && answer->body.size() > request.answer_limit) {
    return failure(answer_too_large_text(request.answer_limit));
  }
  return answer;
}

}  // namespace tollimerra::testing
