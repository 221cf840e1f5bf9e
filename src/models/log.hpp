#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tollimerra {

struct LogIssue {
  std::string severity;
  std::string message;
  std::optional<std::string> path;
  std::optional<std::string> architecture;
};

// The notary's developer log, reduced to what the UI shows.
struct NotarizationLog {
  std::string status;
  std::string status_summary;
  std::int32_t status_code = 0;
  std::vector<LogIssue> issues;
  // The log exactly as the service sent it, byte for byte: `tollimerra log`
  // writes it and the window's raw view shows it, so that nothing the
  // service said is renamed, reordered or left out.
  std::string raw_text;
};

[[nodiscard]] Json to_json(const LogIssue& issue);
[[nodiscard]] Json to_json(const NotarizationLog& log);

}  // namespace tollimerra
