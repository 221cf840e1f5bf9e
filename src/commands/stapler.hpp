#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_body.hpp"
#include "platform/process.hpp"
#include "services/stapling/stapler.hpp"

namespace tollimerra {

// How the staple command's failure begins when the stapler ran and refused.
inline constexpr std::string_view stapling_failed_prefix = "Stapling failed: ";

// list_signing_identities, code_signing_support, codesign, staple,
// validate_staple.
// With a built-in stapler, staple and validate_staple use it instead of
// `xcrun stapler`.
[[nodiscard]] NamedBodies stapler_commands(const std::shared_ptr<ProcessRunner>& processes,
                                           const std::shared_ptr<const stapling::BuiltInStapler>& built_in);

// Whether `codesign` and `security` can be started, and if not, why code
// signing cannot be offered: {"available": bool, "reason": text or null}.
[[nodiscard]] Json code_signing_support(const ProcessRunner& processes);

// The Developer ID Application identities in the output of
// `security find-identity`: the text between the first and the last double
// quote of each line that names one, in line order.
[[nodiscard]] std::vector<std::string> parse_signing_identities(std::string_view output);

// The argument lists of the tools, shared with the workflow's steps.
[[nodiscard]] std::vector<std::string> codesign_arguments(const std::string& identity, const std::string& path);
[[nodiscard]] std::vector<std::string> stapler_arguments(std::string_view action, const std::string& path);

}  // namespace tollimerra
