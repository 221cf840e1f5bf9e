#pragma once

#include <memory>
#include <string_view>

#include "commands/command_body.hpp"
#include "platform/process.hpp"
#include "services/stapling/stapler.hpp"

namespace tollimerra {

// How the staple command's failure begins when the stapler ran and refused.
inline constexpr std::string_view stapling_failed_prefix = "Stapling failed: ";

// staple and validate_staple, on the tools of services/apple_tools.
// With a built-in stapler, staple and validate_staple use it instead of
// `xcrun stapler`.
[[nodiscard]] NamedBodies stapler_commands(const std::shared_ptr<ProcessRunner>& processes,
                                           const std::shared_ptr<const stapling::BuiltInStapler>& built_in);

}  // namespace tollimerra
