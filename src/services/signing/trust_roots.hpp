#pragma once

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {

// The DER form of every certificate in PEM text (a file of extra roots for
// signature verification), in the order they appear. Fails with kind
// Malformed when the text holds no certificate or a damaged one.
[[nodiscard]] Result<std::vector<stapling::Bytes>> certificates_from_pem(std::string_view pem);

}  // namespace tollimerra::signing
