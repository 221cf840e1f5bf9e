#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "core/result.hpp"

namespace tollimerra::strict_json {

// Parses a document that must be well-formed JSON in which no object names
// a member twice and nothing nests deeper than the reader's limit. Error
// texts are the reader's description.
[[nodiscard]] Result<nlohmann::json> parse(std::string_view text);

// Typed access to members of a wire record. `where` names the record in the
// error text, so that a failure says which member of which record is wrong.
[[nodiscard]] Result<const nlohmann::json*> required_object(const nlohmann::json& record, std::string_view key,
                                                            std::string_view where);
[[nodiscard]] Result<const nlohmann::json*> required_array(const nlohmann::json& record, std::string_view key,
                                                           std::string_view where);
[[nodiscard]] Result<std::string> required_string(const nlohmann::json& record, std::string_view key,
                                                  std::string_view where);
// Absent and null both answer no value.
[[nodiscard]] Result<std::optional<std::string>> optional_string(const nlohmann::json& record, std::string_view key,
                                                                 std::string_view where);
// A JSON integer that fits in 32 signed bits; fractions and larger values fail.
[[nodiscard]] Result<std::int32_t> required_int32(const nlohmann::json& record, std::string_view key,
                                                  std::string_view where);
// Fails unless `value` is a JSON object.
[[nodiscard]] Status expect_object(const nlohmann::json& value, std::string_view where);

}  // namespace tollimerra::strict_json
