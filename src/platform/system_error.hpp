#pragma once

#include <string>
#include <system_error>

namespace tollimerra {

// The system's own description of an error number ("No such file or
// directory"), without the thread-unsafe strerror.
inline std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace tollimerra
