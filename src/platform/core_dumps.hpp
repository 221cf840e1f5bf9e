#pragma once

#include "core/result.hpp"

namespace tollimerra {

// Turns core files off for this process for good: the process holds private
// key text and keys derived from the service's secrets, and a core file
// would write them to disk. Also keeps other processes of the user from
// reading its memory. Children started later are not affected.
[[nodiscard]] Status disable_core_dumps();

}  // namespace tollimerra
