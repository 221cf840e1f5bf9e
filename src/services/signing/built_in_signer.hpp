#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "services/signing/signing_identities.hpp"
#include "services/signing/signing_identity.hpp"
#include "services/signing/timestamp_authority.hpp"

namespace tollimerra::signing {

// What one signing asks for besides the file.
struct SignRequest {
  // The identity's name or the SHA-1 of its certificate.
  std::string identity;
  // An entitlements property list (XML); none keeps what the file carries.
  std::optional<std::filesystem::path> entitlements;
  // Another RFC 3161 service for this signing than the configured one.
  std::optional<std::string> timestamp_url;
};

// What was signed, and with what.
struct SignReport {
  std::string identifier;
  IdentitySummary identity;
  // What the notary service will likely object to, though the file was
  // signed (an SDK older than 10.9).
  std::vector<std::string> warnings;
};

// The signer that stands in for Apple's codesign where the system has none:
// a Developer ID signature with the hardened runtime and a secure timestamp
// over every architecture of a Mach-O file, made with an identity imported
// from a .p12 file or given by the TOLLIMERRA_SIGN_P12 variables.
class BuiltInSigner {
 public:
  BuiltInSigner(std::shared_ptr<SigningIdentities> identities, HttpClientFactory http, TimestampSettings timestamps,
                std::function<std::chrono::system_clock::time_point()> wall_now)
      : identities_(std::move(identities)),
        http_(std::move(http)),
        timestamps_(std::move(timestamps)),
        wall_now_(std::move(wall_now)) {}

  // Signs the file at `path` in place; a failure leaves it as it was. The
  // errors are the reasons behind "Code signing failed: ".
  [[nodiscard]] Result<SignReport> sign(const std::filesystem::path& path, const SignRequest& request) const;

  [[nodiscard]] SigningIdentities& identities() const { return *identities_; }

 private:
  std::shared_ptr<SigningIdentities> identities_;
  HttpClientFactory http_;
  TimestampSettings timestamps_;
  std::function<std::chrono::system_clock::time_point()> wall_now_;
};

// The most an entitlements file may hold; real ones are a few kilobytes.
inline constexpr std::uint64_t entitlements_size_limit = std::uint64_t{1} << 20U;

}  // namespace tollimerra::signing
