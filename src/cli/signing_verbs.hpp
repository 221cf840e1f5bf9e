/*
 * Declares the functions that carry out parsed sign and verify requests on a backend, write to the
 * given streams and return the exit value.
 */
#pragma once

#include "cli/verb_arguments.hpp"
#include "cli/verb_backend.hpp"
#include "cli/verbs.hpp"

namespace tollimerra {

// `tollimerra sign` and `tollimerra verify`.
[[nodiscard]] VerbExit run_sign_verb(const VerbRequest& request, VerbBackend& backend, const VerbStreams& streams);
[[nodiscard]] VerbExit run_verify_verb(const VerbRequest& request, VerbBackend& backend, const VerbStreams& streams);

}  // namespace tollimerra
