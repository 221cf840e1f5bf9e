#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollimerra::testing {

// The pieces between newlines, exactly: "a\nb" and "a\n" give two pieces
// each ("b" and "" last), as signed texts such as a canonical request need.
inline std::vector<std::string> split_at_newlines(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// The lines of a tool's output or a log: a final newline ends the last line
// rather than starting an empty one.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines = split_at_newlines(text);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace tollimerra::testing
