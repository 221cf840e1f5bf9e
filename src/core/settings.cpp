/*
 * Builds the endpoints by starting from the defaults and replacing those whose environment
 * variable holds text. Values are taken as they stand, without checking their form.
 */
#include "core/settings.hpp"

#include <cstdlib>

namespace tollimerra {
namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  // A variable set to nothing counts as unset, so it cannot blank out a default.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

Endpoints endpoints_from_environment() {
  Endpoints endpoints;
  if (auto value = environment_value("TOLLIMERRA_NOTARY_BASE_URL")) endpoints.notary_base_url = *value;
  if (auto value = environment_value("TOLLIMERRA_API_BASE_URL")) endpoints.api_base_url = *value;
  if (auto value = environment_value("TOLLIMERRA_S3_ENDPOINT_SUFFIX")) endpoints.s3_endpoint_suffix = *value;
  if (auto value = environment_value("TOLLIMERRA_S3_SCHEME")) endpoints.s3_scheme = *value;
  if (auto value = environment_value("TOLLIMERRA_TICKET_BASE_URL")) endpoints.ticket_base_url = *value;
  // Assigned without a test because the field is itself optional and has no default to keep.
  endpoints.ca_file = environment_value("TOLLIMERRA_CA_FILE");
  return endpoints;
}

}  // namespace tollimerra
