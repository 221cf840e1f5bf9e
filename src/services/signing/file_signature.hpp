#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/signing/signature_verifier.hpp"

namespace tollimerra::signing {

// The roots a signature may chain to: Apple's certificate authorities, which
// the program carries, and the certificates of the PEM file
// TOLLIMERRA_SIGN_TRUST names (`extra_roots_file`), for signatures made
// under a chain of one's own. A file that cannot be read or holds no
// certificate fails with its reason.
[[nodiscard]] Result<VerificationTrust> verification_trust(const std::optional<std::string>& extra_roots_file);

// The code signature of the Mach-O file at `path`, judged at `now`.
[[nodiscard]] Result<SignatureReport> verify_file_signature(const std::filesystem::path& path,
                                                            const VerificationTrust& trust,
                                                            std::chrono::system_clock::time_point now);

// The report as the commands answer it: {valid, identifier, teamId,
// authorities, timestamp, runtime, problems}.
[[nodiscard]] Json signature_report_json(const SignatureReport& report);

}  // namespace tollimerra::signing
