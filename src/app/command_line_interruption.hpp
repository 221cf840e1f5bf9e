#pragma once

#include <functional>
#include <memory>

#include "core/interruption_cleanup.hpp"

namespace tollimerra {

// Runs one command-line program (`call`, a verb) so that SIGINT and SIGTERM
// end it cleanly: `program` gets the clean-up registry that its services
// register temporary files and unfinished uploads with; on either signal
// the registered actions run and the process exits with 130 or 143.
// Answers what `program` answers when no signal came. Call it before the
// process starts any thread.
[[nodiscard]] int run_interruptible(const std::function<int(std::shared_ptr<InterruptionCleanup>)>& program);

}  // namespace tollimerra
