#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing::verification {

// What the check of a secure timestamp found: its time when the token
// verifies, otherwise why not.
struct TimestampFindings {
  std::optional<std::time_t> time;
  std::optional<std::string> problem;
};

// Checks an RFC 3161 time-stamp token (a DER ContentInfo) over a CMS
// signature: the token's own signature, its imprint against the digest of
// `signature_value`, its authority's chain to one of `roots` as of the
// token's time, and that time not being later than `now`.
[[nodiscard]] TimestampFindings check_timestamp(stapling::ByteView token, stapling::ByteView signature_value,
                                                const std::vector<stapling::Bytes>& roots, std::time_t now);

}  // namespace tollimerra::signing::verification
