#pragma once

#include "commands/command_services.hpp"

namespace tollimerra {

// The one place where the core's back ends are chosen and made: the
// keychain, the process runner, the HTTP transport, the archiver and the
// property-list reader (or `ditto` and `plutil` where the system has them),
// the clocks, the endpoints and the time-outs. Each is made once per process
// and handed to the parts that use it.
[[nodiscard]] CommandServices compose_services();

}  // namespace tollimerra
