#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/registry.hpp"

namespace tollimerra {

// A command family supplies bodies by command name; the command table owns
// the names and argument keys, so the contract is declared in one place.
using NamedBodies = std::vector<std::pair<std::string, CommandBody>>;

// Turns a body's typed result into the JSON answer, passing errors through.
template <typename T>
Result<Json> answer(Result<T> result) {
  if (!result) return failure(std::move(result.error()));
  return Json(std::move(*result));
}

inline Result<Json> answer(Status status) {
  if (!status) return failure(std::move(status.error()));
  return Json(nullptr);
}

}  // namespace tollimerra
