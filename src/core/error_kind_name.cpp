/*
 * Maps each listed error kind to a fixed name through a single switch, with a general name as the
 * fallback.
 */
#include "core/error_kind_name.hpp"

namespace tollimerra {

std::string_view error_kind_name(ErrorKind kind) {
  // There is no default case, so compilers that check switches over enumerations can warn when a
  // new kind has no name here.
  switch (kind) {
    case ErrorKind::Failed:
      return "Failed";
    case ErrorKind::Timeout:
      return "Timeout";
    case ErrorKind::Connection:
      return "Connection";
    case ErrorKind::Tls:
      return "Tls";
    case ErrorKind::Protocol:
      return "Protocol";
    case ErrorKind::TooLarge:
      return "TooLarge";
    case ErrorKind::HttpStatus:
      return "HttpStatus";
    case ErrorKind::Malformed:
      return "Malformed";
    case ErrorKind::FileSystem:
      return "FileSystem";
    case ErrorKind::Usage:
      return "Usage";
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::Refused:
      return "Refused";
    case ErrorKind::Unsupported:
      return "Unsupported";
    case ErrorKind::Unavailable:
      return "Unavailable";
    case ErrorKind::Stopped:
      return "Stopped";
  }
  // Reached only by a value that matches none of the cases above.
  return "Failed";
}

}  // namespace tollimerra
