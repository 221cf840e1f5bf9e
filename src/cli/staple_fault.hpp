#pragma once

#include <string_view>

#include "cli/retry.hpp"

namespace tollimerra {

// Whether a failed `staple` command may pass when tried again. Right after
// the verdict the ticket is often not published yet: the lookup answers that
// the record has no ticket (the built-in stapler's "no ticket for record …")
// or "Record not found" (in `xcrun stapler`'s words). A lookup that did not
// get through (no connection, a time-out, HTTP 408, 429 or 5xx) may pass as
// well. Anything else (a file that cannot be stapled, a refused request, a
// malformed answer, a stapler that cannot be run) fails the same way every
// time, so it ends the retries at once.
[[nodiscard]] Fault staple_fault(std::string_view failure_text);

}  // namespace tollimerra
