#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

#include "platform/core_dumps.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Status disable_core_dumps() {
  // A zero hard limit cannot be raised again without privileges.
  const rlimit none{.rlim_cur = 0, .rlim_max = 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    return failure("Cannot turn core dumps off: " + system_error_text(errno));
  }
  // The limit does not bind a core pattern that pipes to a program; a
  // process that is not dumpable gets no core file at all, and its memory
  // cannot be read through /proc or a debugger by other processes.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return failure("Cannot turn core dumps off: " + system_error_text(errno));
  }
  return {};
}

}  // namespace tollimerra
