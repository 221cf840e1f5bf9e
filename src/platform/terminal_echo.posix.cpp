/*
 * Reads the terminal settings of standard input, turns echo off in a copy and keeps the untouched
 * original on the heap, from where restore() writes it back at most once, whether the destructor
 * or another caller gets there first.
 */
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/system_error.hpp"
#include "platform/terminal_echo.hpp"

namespace tollimerra {

struct TerminalEchoOff::Saved {
  termios settings{};
  std::atomic<bool> restored{false};
};

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

Result<TerminalEchoOff> TerminalEchoOff::begin() {
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(STDIN_FILENO, &saved->settings) != 0) return failure(system_error_text(errno));
  termios quiet = saved->settings;
  // The line feed still shows, so the cursor moves on after the password.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= static_cast<tcflag_t>(ECHONL);
  // TCSAFLUSH also drops input typed but not yet read, so keys pressed while echo was still on do
  // not end up in the password.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return failure(system_error_text(errno));
  return TerminalEchoOff(std::move(saved));
}

TerminalEchoOff::TerminalEchoOff(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}

TerminalEchoOff::TerminalEchoOff(TerminalEchoOff&& other) noexcept : saved_(std::move(other.saved_)) {}

TerminalEchoOff::~TerminalEchoOff() { restore(); }

void TerminalEchoOff::restore() {
  // A moved-from object has a null saved_, and its destructor still comes through here. The atomic
  // exchange lets one of two racing callers past.
  if (saved_ == nullptr || saved_->restored.exchange(true)) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings);
}

}  // namespace tollimerra
