/*
 * Reads JSON documents and typed members of a record, turning each mismatch into an error that
 * names the member and the record. The required accessors share one lookup that first makes sure
 * the record is an object and the key is present, then check the type themselves. Nothing is
 * converted: a number is not accepted where a string is required.
 */
#include "core/strict_json.hpp"

#include <limits>

#include "core/bounded_json.hpp"

namespace tollimerra::strict_json {
namespace {

// For key "id" and where "the reply" this gives: member "id" of the reply.
std::string member_text(std::string_view key, std::string_view where) {
  std::string text = "member \"";
  text += key;
  text += "\" of ";
  text += where;
  return text;
}

// The pointer refers into `record`, so it is valid only while that record lives and the member
// stays in place; do not pass a temporary. Checking for an object first keeps a record of the
// wrong type from being reported as a missing member. A member that is null counts as found and is
// left to the caller's type check.
Result<const nlohmann::json*> member(const nlohmann::json& record, std::string_view key, std::string_view where) {
  if (auto checked = expect_object(record, where); !checked) return failure(checked.error());
  auto found = record.find(key);
  if (found == record.end()) return failure("missing " + member_text(key, where));
  return &*found;
}

}  // namespace

Result<nlohmann::json> parse(std::string_view text) {
  return bounded_json::parse(text, bounded_json::RepeatedMembers::Refuse);
}

Status expect_object(const nlohmann::json& value, std::string_view where) {
  if (!value.is_object()) return failure(std::string(where) + " is not a JSON object");
  return {};
}

Result<const nlohmann::json*> required_object(const nlohmann::json& record, std::string_view key,
                                              std::string_view where) {
  auto value = member(record, key, where);
  if (!value) return value;
  if (!(*value)->is_object()) return failure(member_text(key, where) + " is not an object");
  return value;
}

Result<const nlohmann::json*> required_array(const nlohmann::json& record, std::string_view key,
                                             std::string_view where) {
  auto value = member(record, key, where);
  if (!value) return value;
  if (!(*value)->is_array()) return failure(member_text(key, where) + " is not an array");
  return value;
}

Result<std::string> required_string(const nlohmann::json& record, std::string_view key, std::string_view where) {
  auto value = member(record, key, where);
  if (!value) return failure(value.error());
  if (!(*value)->is_string()) return failure(member_text(key, where) + " is not a string");
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& record, std::string_view key,
                                                   std::string_view where) {
  if (auto checked = expect_object(record, where); !checked) return failure(checked.error());
  auto found = record.find(key);
  // The explicit empty optional makes this a success without a value, distinct from the failure
  // below.
  if (found == record.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return failure(member_text(key, where) + " is not a string");
  return std::optional<std::string>(found->get<std::string>());
}

Result<std::int32_t> required_int32(const nlohmann::json& record, std::string_view key, std::string_view where) {
  auto value = member(record, key, where);
  if (!value) return failure(value.error());
  const nlohmann::json& number = **value;
  constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto highest = std::numeric_limits<std::int32_t>::max();
  // The unsigned test must come first, because is_number_integer() is also true for unsigned
  // values. Read as signed, 18446744073709551615 would turn into -1 and pass the range check. Here
  // 3000000000 exceeds 2147483647 and falls through to the range error at the end, while -5 takes
  // the signed branch.
  if (number.is_number_unsigned()) {
    auto unsigned_value = number.get<std::uint64_t>();
    if (unsigned_value <= static_cast<std::uint64_t>(highest)) return static_cast<std::int32_t>(unsigned_value);
  } else if (number.is_number_integer()) {
    auto signed_value = number.get<std::int64_t>();
    if (signed_value >= lowest && signed_value <= highest) return static_cast<std::int32_t>(signed_value);
  } else {
    // A number written as 1.0 is stored as floating point and is refused here, although its value
    // is whole.
    return failure(member_text(key, where) + " is not an integer");
  }
  return failure(member_text(key, where) + " is out of range for a 32-bit integer");
}

}  // namespace tollimerra::strict_json
