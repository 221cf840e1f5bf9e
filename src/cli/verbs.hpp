#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/verb_arguments.hpp"
#include "cli/verb_backend.hpp"
#include "core/clock.hpp"

namespace tollimerra {

// The exit statuses of the verbs.
enum class VerbExit : int { Success = 0, Failed = 1, UsageError = 2, TimeLimit = 3 };

struct VerbStreams {
  std::istream& input;
  // Results, for people or (with --json) one JSON object.
  std::ostream& output;
  // Progress, retries, warnings and failures, one line each.
  std::ostream& errors;
  // Set when `input` is a terminal: shows the prompt and reads one line
  // from it without echo, for a password. Without it a password is read
  // from `input` as it comes.
  std::function<Result<std::string>(std::string_view prompt)> read_hidden_line = {};
};

// Runs one parsed verb. Results go to standard output, everything else to
// standard error; the answer is the process's exit status.
[[nodiscard]] VerbExit run_verb(const VerbRequest& request, VerbBackend& backend, const Clock& clock,
                                VerbStreams streams);

}  // namespace tollimerra
