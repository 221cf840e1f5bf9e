#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string_view>

#include "core/outside_text.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {
namespace {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Where the answer goes, and how much of it may come: header lines and body
// count against one limit, so that neither an endless body nor endless
// header lines can grow without bound.
struct AnswerSink {
  HttpResponse& response;
  std::uint64_t limit;
  std::uint64_t received = 0;
  bool too_large = false;

  // Counts `length` more bytes; false once the answer outgrows the limit.
  bool take(std::size_t length) {
    if (length > limit - received) {
      too_large = true;
      return false;
    }
    received += length;
    return true;
  }
};

// Returning less than was handed in makes curl abort the transfer.
size_t append_to_body(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<AnswerSink*>(target);
  if (!sink->take(size * count)) return 0;
  std::string& body = sink->response.body;
  // The body grows by doubling through sizes of the form limit / 2^k, so
  // that the last step lands on the limit instead of twice past it: an
  // answer near the limit costs one and a half times its size while it
  // grows, not three times.
  if (const std::uint64_t needed = body.size() + size * count; needed > body.capacity()) {
    std::uint64_t capacity = sink->limit;
    while (capacity / 2 >= needed && capacity / 2 > body.capacity()) capacity /= 2;
    body.reserve(static_cast<std::size_t>(capacity));
  }
  body.append(data, size * count);
  return size * count;
}

// The reading of one FileBody: how far it got and why it stopped early.
struct FileBodyReader {
  const FileBody* body = nullptr;
  std::uint64_t read = 0;
  bool ended_early = false;
  bool stopped = false;
};

// Keeps one header line of the answer. A new status line (after a redirect
// or an interim 100 answer) starts the list afresh.
size_t keep_header(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<AnswerSink*>(target);
  if (!sink->take(size * count)) return 0;
  auto& headers = sink->response.headers;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t read_from_file(char* buffer, size_t size, size_t count, void* source) {
  auto* reader = static_cast<FileBodyReader*>(source);
  const std::uint64_t wanted = std::min<std::uint64_t>(size * count, reader->body->length - reader->read);
  if (wanted == 0) return 0;
  const size_t read = std::fread(buffer, 1, static_cast<size_t>(wanted), reader->body->file);
  if (read == 0) {
    // Sending fewer bytes than announced would leave the server waiting for
    // the rest until a time-out.
    if (std::ferror(reader->body->file) == 0) reader->ended_early = true;
    return CURL_READFUNC_ABORT;
  }
  reader->read += read;
  if (reader->body->on_read && !reader->body->on_read(reader->read)) {
    reader->stopped = true;
    return CURL_READFUNC_ABORT;
  }
  return read;
}

std::string join(const std::vector<std::string>& items, char separator) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

// What a failed transfer says about the transport. A connection that could
// not be made, was reset or dropped, and a time-out may pass; a refused
// certificate, a protocol the client will not speak or an answer it cannot
// follow will be the same next time.
ErrorKind transport_kind(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
    case CURLE_AGAIN:
      return ErrorKind::Connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Stopped;
    case CURLE_READ_ERROR:
      return ErrorKind::FileSystem;
    default:
      // Unsupported or malformed URLs, refused redirects, answers that
      // break HTTP: nothing that asking again would mend.
      return ErrorKind::Protocol;
  }
}

Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return failure(curl_easy_strerror(code));
  return {};
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> send(const HttpRequest& request) override {
    // One transfer handle serves every request of this client: it keeps the
    // open connections, so the next request to the same host reuses one.
    if (!handle_) handle_.reset(curl_easy_init());
    if (!handle_) return failure("could not create a transfer handle");
    CURL* easy = handle_.get();
    // The handle is left without options after every request, so that it
    // never points at this call's buffers and header list once they are gone.
    struct ResetAfterRequest {
      CURL* easy;
      ~ResetAfterRequest() { curl_easy_reset(easy); }
    } reset_after_request{easy};

    char error_buffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    AnswerSink sink{.response = response, .limit = request.answer_limit};
    FileBodyReader body_reader{.body = request.file_body ? &*request.file_body : nullptr};
    HeaderList headers;
    // Without these curl would add headers of its own to every request.
    for (const char* suppressed : {"Accept:", "Expect:"}) {
      headers.reset(curl_slist_append(headers.release(), suppressed));
    }
    for (const auto& [name, value] : request.headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      std::string line = name;
      line += value.empty() ? ";" : ": ";
      line += value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }

    const std::string protocols = join(options_.allowed_schemes, ',');
    auto setup = [&]() -> CURLcode {
      CURLcode code = CURLE_OK;
      auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
      };
      set(CURLOPT_ERRORBUFFER, error_buffer);
      set(CURLOPT_URL, request.url.c_str());
      set(CURLOPT_PROTOCOLS_STR, protocols.c_str());
      set(CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
      set(CURLOPT_FOLLOWLOCATION, 1L);
      set(CURLOPT_MAXREDIRS, 10L);
      set(CURLOPT_NOSIGNAL, 1L);
      set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
      set(CURLOPT_HTTPHEADER, headers.get());
      set(CURLOPT_WRITEFUNCTION, &append_to_body);
      set(CURLOPT_WRITEDATA, &sink);
      set(CURLOPT_HEADERFUNCTION, &keep_header);
      set(CURLOPT_HEADERDATA, &sink);
      // Refuses at once an answer whose announced length is beyond the limit.
      set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                         request.answer_limit, std::numeric_limits<curl_off_t>::max())));
      if (options_.ca_file) {
        set(CURLOPT_CAINFO, options_.ca_file->c_str());
        // Setting CAINFO replaces the system bundle; the hashed system
        // directory keeps the public authorities trusted as well.
        std::error_code ignored;
        if (std::filesystem::is_directory("/etc/ssl/certs", ignored)) set(CURLOPT_CAPATH, "/etc/ssl/certs");
      }
      if (request.file_body) {
        set(CURLOPT_UPLOAD, 1L);
        set(CURLOPT_READFUNCTION, &read_from_file);
        set(CURLOPT_READDATA, &body_reader);
        set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.file_body->length));
        set(CURLOPT_UPLOAD_BUFFERSIZE, 65536L);
      } else if (request.body || request.method == "POST") {
        // A POST without a body still goes out as a POST, with an empty one.
        const char* data = request.body ? request.body->data() : "";
        set(CURLOPT_POSTFIELDS, data);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
      }
      if (request.method != "GET" && request.method != (request.file_body ? "PUT" : "POST")) {
        set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
      return code;
    };

    CURLcode code = setup();
    if (code == CURLE_OK) code = curl_easy_perform(easy);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return failure(ErrorKind::TooLarge, answer_too_large_text(request.answer_limit));
    }
    if (code != CURLE_OK && body_reader.ended_early) {
      return failure(ErrorKind::FileSystem, "the file ended after " + std::to_string(body_reader.read) + " of " +
                                                std::to_string(body_reader.body->length) + " bytes");
    }
    if (code != CURLE_OK && body_reader.stopped) return failure(ErrorKind::Stopped, "the request was stopped");
    if (code != CURLE_OK) {
      // The text may quote a host or a path that came from a server (a
      // redirect, a log link).
      return failure(transport_kind(code),
                     outside_text(error_buffer[0] != '\0' ? std::string_view(error_buffer) : curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    return response;
  }

 private:
  HttpClientOptions options_;
  EasyHandle handle_;
};

}  // namespace

std::string answer_too_large_text(std::uint64_t limit) {
  constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
  const std::string size =
      limit % mebibyte == 0 ? std::to_string(limit / mebibyte) + " MiB" : std::to_string(limit) + " bytes";
  return "the answer is larger than " + size + ", the most that is read";
}

Result<std::unique_ptr<HttpClient>> make_http_client(const HttpClientOptions& options) {
  if (auto initialised = global_init(); !initialised) return failure(initialised.error());
  if (options.ca_file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(*options.ca_file, error)) {
      return failure("certificate authority file not found: " + *options.ca_file);
    }
  }
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace tollimerra
