#pragma once

#include <string_view>

#include "core/result.hpp"

namespace tollimerra::s3 {

// Fails unless `bucket` follows S3's naming rules: 3 to 63 characters of
// lower-case letters, digits, dots and hyphens, beginning and ending with a
// letter or digit. The name becomes part of the upload's host, so anything
// else could send the signed request somewhere else.
[[nodiscard]] Status check_bucket_name(std::string_view bucket);

// Whether "host[:port]" names this machine: "localhost", a name ending in
// ".localhost", a numeric address in 127.0.0.0/8, or "[::1]".
[[nodiscard]] bool is_loopback_host(std::string_view host_and_port);

}  // namespace tollimerra::s3
