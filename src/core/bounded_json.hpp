#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>
#include "core/json.hpp"
#include "core/result.hpp"

namespace tollimerra::bounded_json {

// Deeper documents are refused: no record we read comes near it, and every
// later walk over a parsed document (copying, printing) may recurse once per
// level.
inline constexpr std::size_t nesting_limit = 256;

// The error text for a document that nests deeper than the limit; its kind
// is TooLarge, a document that is not JSON is Malformed.
inline constexpr std::string_view too_deep_text = "the JSON text nests deeper than 256 levels";

enum class RepeatedMembers {
  // The last of the repeated members stays, as most JSON readers do.
  KeepLast,
  // A member named twice in one object makes the document invalid.
  Refuse,
};

// Reads one JSON document into a tree without recursion, so that the
// reader's own stack is never at risk; error texts are the reader's
// description of the fault.
[[nodiscard]] Result<nlohmann::json> parse(std::string_view text, RepeatedMembers repeated);
[[nodiscard]] Result<Json> parse_ordered(std::string_view text, RepeatedMembers repeated);

}  // namespace tollimerra::bounded_json
