#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tollimerra {

// What went wrong, as far as anyone decides anything on it: whether to ask
// again, which exit status to give, which hint to add. The text is for
// people and is never read back to decide.
enum class ErrorKind : std::uint8_t {
  // Failed for a reason of its own that asking again would not change: a
  // tool that refused, a value out of range, a step out of order.
  Failed,
  // The transport: no answer within the time-out; the connection refused,
  // reset or dropped; TLS (certificate, handshake); a protocol the client
  // will not speak or an answer it cannot follow; an answer beyond the
  // most that is read.
  Timeout,
  Connection,
  Tls,
  Protocol,
  TooLarge,
  // An answer outside 2xx; its status (and Retry-After) are in the error.
  HttpStatus,
  // An answer, record or file whose content is not what it should be.
  Malformed,
  // A local file or folder could not be read, written or found.
  FileSystem,
  // A request that cannot be served as asked (a missing or wrong argument).
  Usage,
  // What was asked for does not exist (yet): a key, an item, a ticket.
  NotFound,
  // Refused on purpose: an unsafe path, a foreign bucket, a read-only file.
  Refused,
  // Not in a format the operation handles (a stapler given a text file).
  Unsupported,
  // A local service the operation needs could not be reached at all (the
  // keychain daemon on a machine without a session bus).
  Unavailable,
  // Stopped from outside: an interruption, a cancelled request.
  Stopped,
};

// A failure: its kind and the exact text the user is shown.
struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string text;
  // With HttpStatus: the answer's status, and its Retry-After field as the
  // service sent it (empty when it sent none); the retry policy reads it.
  std::uint16_t http_status = 0;
  std::string retry_after;

  // The same failure told after `prefix` ("Submit request failed: " …).
  [[nodiscard]] Error prefixed(std::string_view prefix) && {
    text.insert(0, prefix);
    return std::move(*this);
  }
  [[nodiscard]] Error prefixed(std::string_view prefix) const& { return Error(*this).prefixed(prefix); }

  bool operator==(const Error&) const = default;
};

// Writes the text alone, as it is shown.
inline std::ostream& operator<<(std::ostream& stream, const Error& error) { return stream << error.text; }

// Every fallible operation answers a value or an Error.
template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

// A failure of kind Failed: the operation's own reason, the same next time.
inline std::unexpected<Error> failure(std::string text) {
  return std::unexpected(Error{.kind = ErrorKind::Failed, .text = std::move(text)});
}

inline std::unexpected<Error> failure(ErrorKind kind, std::string text) {
  return std::unexpected(Error{.kind = kind, .text = std::move(text)});
}

// Passes an error on unchanged.
inline std::unexpected<Error> failure(Error error) { return std::unexpected(std::move(error)); }

// Passes an error on after `prefix`, keeping its kind.
inline std::unexpected<Error> failure(std::string_view prefix, Error error) {
  return std::unexpected(std::move(error).prefixed(prefix));
}

}  // namespace tollimerra

// Evaluates `expression` (a Result or Status); on failure returns its Error
// from the enclosing function, otherwise yields the value. The one-line way
// to pass an error on:  auto body = TRY(exchange(...));
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a function cannot return from its caller
#define TRY(expression)                                                           \
  __extension__({                                                                 \
    auto try_result_ = (expression);                                              \
    if (!try_result_) return ::std::unexpected(::std::move(try_result_).error()); \
    *::std::move(try_result_);                                                    \
  })
