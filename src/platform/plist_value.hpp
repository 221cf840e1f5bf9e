#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

// One value of a property list, with everything beneath it.
struct PlistValue {
  enum class Kind : std::uint8_t { Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

  Kind kind = Kind::String;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  // A string's text, or a data value's bytes.
  std::string text;
  // An array's elements; a dictionary's values, each under the key of the
  // same index in `keys`, in the order the file gives them.
  std::vector<PlistValue> items;
  std::vector<std::string> keys;

  // The value under `key` of a dictionary; null when there is none.
  [[nodiscard]] const PlistValue* find(std::string_view key) const;
};

// The property list in `bytes`, XML or binary. Fails (Malformed) when the
// bytes are not a property list.
[[nodiscard]] Result<PlistValue> parse_property_list(std::string_view bytes);

}  // namespace tollimerra
