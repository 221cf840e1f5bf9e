#pragma once

#include "core/result.hpp"

namespace tollimerra::stapling {

// The failure of a reader given something not in its format. The stapler
// tries its readers in turn and moves on on this kind alone: a reader that
// recognised its format fails otherwise, even for a damaged or unsigned
// item.
[[nodiscard]] inline Error unsupported_file_type() {
  return Error{.kind = ErrorKind::Unsupported, .text = "unsupported file type"};
}

}  // namespace tollimerra::stapling
