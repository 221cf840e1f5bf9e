#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {

// What the verifier found in a Mach-O file's code signature.
struct SignatureReport {
  // True when every architecture's signature passed every check.
  bool valid = false;
  // The code directory's identifier ("com.example.tool").
  std::string identifier;
  // The code directory's team ID; empty when it names none.
  std::string team_id;
  // The subject common names of the signing chain, the leaf first, up to
  // the root.
  std::vector<std::string> authorities;
  // The secure timestamp's time, ISO 8601 in UTC ("2026-12-18T03:40:00Z"),
  // when the signature carries one that verifies.
  std::optional<std::string> timestamp;
  // True when every architecture asks for the hardened runtime.
  bool runtime = false;
  // What is wrong, one sentence each; a universal file's problems start
  // with the architecture's name ("arm64e: ...").
  std::vector<std::string> problems;
};

// The roots a signature's certificates must chain to, DER each.
struct VerificationTrust {
  std::vector<stapling::Bytes> roots;
};

// What a bundle adds to the check of its main executable: the bytes of its
// Info.plist and of its _CodeSignature/CodeResources, whose hashes the code
// directory holds in its special slots. Without them those slots are not
// checked, as for a lone executable.
struct BundleContext {
  std::optional<stapling::Bytes> info_plist;
  std::optional<stapling::Bytes> code_resources;
};

// Verifies the code signature of every architecture of a Mach-O file, thin
// or universal, against `trust` as of `now`. A file that cannot be read or
// is not Mach-O is an error; a Mach-O file whose signature is missing,
// damaged or untrusted is a report with `valid` false and its problems.
[[nodiscard]] Result<SignatureReport> verify_code_signature(const stapling::ByteSource& file,
                                                            const VerificationTrust& trust,
                                                            std::chrono::system_clock::time_point now);
[[nodiscard]] Result<SignatureReport> verify_code_signature(const stapling::ByteSource& file,
                                                            const VerificationTrust& trust,
                                                            std::chrono::system_clock::time_point now,
                                                            const BundleContext& bundle);

}  // namespace tollimerra::signing
