/*
 * Finds a response header by name, ignoring letter case; the first match in list order wins, and a
 * name that is not there gives nullopt.
 */
#include "platform/http_client.hpp"

#include <algorithm>
#include <cctype>

namespace tollimerra {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto same_letters = [](char left, char right) {
    return std::tolower(static_cast<unsigned char>(left)) == std::tolower(static_cast<unsigned char>(right));
  };
  for (const auto& [key, value] : headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(), same_letters)) return value;
  }
  return std::nullopt;
}

}  // namespace tollimerra
