/*
 * Finds request headers and query values by a linear scan in which the first match wins; the views
 * returned point into the request and must not outlive it.
 */
#include <cctype>

#include "shell/web_exchange.hpp"

namespace tollimerra {
namespace {

bool same_name(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(left[index])) != std::tolower(static_cast<unsigned char>(right[index])))
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> WebRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> WebRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query) {
    // Unlike header names, query names must match in case.
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace tollimerra
