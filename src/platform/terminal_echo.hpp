#pragma once

#include <atomic>
#include <memory>

#include "core/result.hpp"

namespace tollimerra {

// Whether standard input is a terminal (not a file, a pipe or /dev/null).
[[nodiscard]] bool standard_input_is_terminal();

// The echo of the terminal on standard input, turned off while a password
// is typed so that it does not show; the previous settings come back when
// the object goes, or earlier through restore(), which an interruption's
// clean-up calls before the process ends in the middle of the typing.
class TerminalEchoOff {
 public:
  // Fails with the system's reason when standard input is no terminal or
  // its settings cannot be changed.
  [[nodiscard]] static Result<TerminalEchoOff> begin();

  TerminalEchoOff(TerminalEchoOff&& other) noexcept;
  TerminalEchoOff& operator=(TerminalEchoOff&&) = delete;
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;
  ~TerminalEchoOff();

  // Puts the previous settings back; only the first call does anything.
  // Safe from another thread.
  void restore();

 private:
  struct Saved;
  explicit TerminalEchoOff(std::unique_ptr<Saved> saved);
  std::unique_ptr<Saved> saved_;
};

}  // namespace tollimerra
