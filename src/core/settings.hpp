#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tollimerra {

// Where the core sends its requests. The defaults are Apple's and AWS's
// documented endpoints; each may be overridden from the environment for
// staging, testing and stand-in services.
struct Endpoints {
  std::string notary_base_url = "https://appstoreconnect.apple.com/notary/v2";
  std::string api_base_url = "https://api.appstoreconnect.apple.com/v1";
  // May carry a ":port" after the host suffix.
  std::string s3_endpoint_suffix = ".s3-accelerate.amazonaws.com";
  std::string s3_scheme = "https";
  // The public service that hands out notarization tickets by record name.
  std::string ticket_base_url =
      "https://api.apple-cloudkit.com/database/1/com.apple.gk.ticket-delivery/production/public";
  // Extra trusted certificate authorities, in addition to the system's.
  std::optional<std::string> ca_file;
};

// Total time-outs of one request, covering connecting, sending and receiving
// the whole answer: one request to Apple's services, and one upload of a
// submission's file.
struct ServiceTimeouts {
  std::chrono::milliseconds notary{30'000};
  std::chrono::milliseconds upload{600'000};
};

// Reads the TOLLIMERRA_* overrides from the process environment.
[[nodiscard]] Endpoints endpoints_from_environment();

}  // namespace tollimerra
