#pragma once

#include <nlohmann/json.hpp>

namespace tollimerra {

// Records handed to callers keep the key order in which they were written.
using Json = nlohmann::ordered_json;

}  // namespace tollimerra
