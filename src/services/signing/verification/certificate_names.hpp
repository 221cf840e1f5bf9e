#pragma once

#include <ctime>
#include <optional>
#include <string>

#include <openssl/asn1.h>
#include <openssl/x509.h>

namespace tollimerra::signing::verification {

// The first value of a subject field (NID_commonName, NID_organizationalUnitName)
// as UTF-8; empty when the subject has none.
[[nodiscard]] std::string subject_field(const X509* certificate, int field);

// Seconds since 1970 of an ASN.1 UTCTime or GeneralizedTime.
[[nodiscard]] std::optional<std::time_t> seconds_of(const ASN1_TIME* time);

// "2026-12-18T03:40:00Z".
[[nodiscard]] std::string iso_8601(std::time_t seconds);

}  // namespace tollimerra::signing::verification
