#include "window/process_name.hpp"

#include <sys/prctl.h>

#include <string>

namespace tollimerra {

void name_this_process(std::string_view name) {
  // The kernel keeps the first 15 bytes; a name it cannot take is no reason
  // to stop the window, so the answer is not looked at.
  const std::string terminated(name);
  static_cast<void>(::prctl(PR_SET_NAME, terminated.c_str(), 0, 0, 0));
}

}  // namespace tollimerra
