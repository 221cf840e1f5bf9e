#pragma once

#include <memory>
#include <optional>

#include "commands/command_services.hpp"
#include "core/interruption_cleanup.hpp"
#include "core/result.hpp"
#include "services/credentials/environment_key.hpp"

namespace tollimerra {

// The one place where the core's back ends are chosen and made: the
// keychain, the process runner, the HTTP transport, the archiver and the
// property-list reader (or `ditto` and `plutil` where the system has them),
// the clocks, the endpoints and the time-outs. Each is made once per process
// and handed to the parts that use it. Temporary archives are registered
// with `interruption_cleanup` while they exist, when the process has one
// (the command line); the window and `serve` pass none.
[[nodiscard]] CommandServices compose_services(std::shared_ptr<InterruptionCleanup> interruption_cleanup = nullptr);

// compose_services(), with the key that the TOLLIMERRA_API_KEY, _KEY_ID and
// _ISSUER variables name as the active key of every command (the keychain is
// then not read for it; a key file others can read is warned about on
// standard error), and the identity that TOLLIMERRA_SIGN_P12 and
// TOLLIMERRA_SIGN_P12_PASSWORD name available to every signing command.
// Fails with the message to show when only part of such a key is named.
// A key named on the command line (`command_line_key`) takes the place of
// the variables, which are then not read.
[[nodiscard]] Result<CommandServices> compose_services_for_process(
    std::shared_ptr<InterruptionCleanup> interruption_cleanup = nullptr,
    std::optional<EnvironmentKey> command_line_key = std::nullopt);

}  // namespace tollimerra
