#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tollimerra {

// Records handed to callers keep the key order in which they were written.
using Json = nlohmann::ordered_json;

// Records write an absent text as null; the key is never left out.
inline Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace tollimerra
