#pragma once

#include <expected>
#include <string>

namespace tollimerra {

// Every fallible operation answers a value or the text that is shown to the
// user unchanged. There are no error codes.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace tollimerra
