#pragma once

#include <memory>

#include "commands/command_body.hpp"
#include "commands/command_services.hpp"
#include "platform/process.hpp"

namespace tollimerra {

// code_signing_support, codesign and verify_signature. Signing runs Apple's
// codesign where the system has it, otherwise the built-in signer; the
// signature is verified by the built-in verifier either way, so that its
// report has the same fields everywhere.
[[nodiscard]] NamedBodies code_signing_commands(const CommandServices& services);

// Whether code can be signed here, and if not, why: {"available": bool,
// "reason": text or null}. With a built-in signer it can; otherwise both
// `codesign` and `security` must be startable, and the reason names the
// first one missing.
[[nodiscard]] Json code_signing_support(const ProcessRunner& processes, bool built_in_signer);

}  // namespace tollimerra
