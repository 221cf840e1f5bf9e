#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include "core/json.hpp"

namespace tollimerra {

// Overwrites every byte the string has reserved (not only its current
// length) and leaves it empty, so that key text does not linger in freed
// memory or in a core file.
void wipe(std::string& text);

// Wipes every string inside a tree, for arguments that may carry key text.
// It walks the tree with a stack of its own rather than by recursion.
void wipe_strings(nlohmann::json& value);
void wipe_strings(Json& value);

// Wipes a string when the scope it guards ends, on every way out.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe(text_); }

 private:
  std::string& text_;
};

}  // namespace tollimerra
