#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "models/submission.hpp"

namespace tollimerra::notary_records {

// Reads a history answer of the usual shape in one pass over the text,
// without building a tree of it: {"data": [{"id": "…", "attributes":
// {"name": "…", "status": "…", "createdDate": "…", …}, …}, …], …}. It
// accepts only what the strict tree reader accepts as well, with the same
// summaries: well-formed JSON, no member named twice in any object, every
// required member present with its type. Anything it is unsure of (a fault,
// but also deep nesting or a very wide object) answers nothing, and the
// tree reader, which names the fault, decides.
[[nodiscard]] std::optional<std::vector<SubmissionSummary>> read_history_in_one_pass(std::string_view body);

}  // namespace tollimerra::notary_records
