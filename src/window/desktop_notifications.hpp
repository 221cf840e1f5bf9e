#pragma once

#include <string>

#include "core/result.hpp"

namespace tollimerra {

// The desktop's notification service (the freedesktop notification service
// over D-Bus on Linux). Every call blocks until the service answers or a
// short time-out passes, so callers run it off the main thread.

// Succeeds when the service answers; its absence is the error.
[[nodiscard]] Status check_desktop_notifications();

[[nodiscard]] Status show_desktop_notification(const std::string& application_name, const std::string& title,
                                               const std::string& body);

}  // namespace tollimerra
