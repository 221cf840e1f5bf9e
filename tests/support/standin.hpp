#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"
#include "platform/http_client.hpp"

namespace tollimerra::test_support {

enum class StandinTransport { Https, PlainHttp };

// What the stand-in reports on its start-up line.
struct StandinAddresses {
  std::uint16_t port = 0;
  std::string notary_base_url;
  std::string api_base_url;
  std::string s3_endpoint_suffix;
  std::string s3_scheme;
  std::string ticket_base_url;
  // The throwaway CA that signed the server's certificate; absent over HTTP.
  std::optional<std::string> ca_file;
  std::string control_url;
  std::string control_token;
};

// The stand-in notary and storage service (tests/node/standin/server.mjs),
// run as a child process on loopback for as long as this object lives. Its
// certificates are made in a private temporary folder that goes with it.
class StandinService {
 public:
  [[nodiscard]] static Result<std::unique_ptr<StandinService>> start(
      StandinTransport transport = StandinTransport::Https);

  StandinService(const StandinService&) = delete;
  StandinService& operator=(const StandinService&) = delete;
  StandinService(StandinService&&) = delete;
  StandinService& operator=(StandinService&&) = delete;
  // Stops the server and removes its certificates.
  ~StandinService();

  [[nodiscard]] const StandinAddresses& addresses() const { return addresses_; }
  // The settings that point the core at the stand-in.
  [[nodiscard]] Endpoints endpoints() const;
  // The same as TOLLIMERRA_* variables, for a child process's environment.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const;
  // Options for an HTTP client that trusts the stand-in.
  [[nodiscard]] HttpClientOptions client_options() const;

  // One call of the control API: `path` below /__control, e.g. "/scripts".
  // Methods other than GET and DELETE always carry a JSON body ({} when none
  // is given). Any HTTP status is a response.
  [[nodiscard]] Result<HttpResponse> control(std::string_view method, std::string_view path,
                                             const Json& body = nullptr) const;
  // The same, for calls that must succeed: the parsed answer, or a text
  // naming the call, the status and the stand-in's reason.
  [[nodiscard]] Result<Json> control_json(std::string_view method, std::string_view path,
                                          const Json& body = nullptr) const;

  // Back to the start-up state: no keys, submissions, scripts or records.
  [[nodiscard]] Status reset() const;
  // Trusts tokens with this key id and issuer. `key_pem` is the public key
  // (SPKI) or the .p8 private key, of which only the public half is kept.
  [[nodiscard]] Status register_key(std::string_view key_id, std::string_view issuer_id,
                                    std::string_view key_pem) const;
  // Changes the defaults for new submissions: statusScript, bucket,
  // objectKeyTemplate ("{id}" is replaced), log, logText.
  [[nodiscard]] Status set_defaults(const Json& defaults) const;
  // Adds history entries ({name, statusScript?, createdDate?, id?, log?,
  // logText?}); answers the submissions as stored.
  [[nodiscard]] Result<Json> add_submissions(const Json& entries) const;
  // Queues a scripted answer or fault for the next request on a route.
  [[nodiscard]] Status script(const Json& entry) const;
  // The recorded requests, all or those of one route.
  [[nodiscard]] Result<Json> requests(std::string_view route = {}) const;
  // One submission as the stand-in holds it, upload record included.
  [[nodiscard]] Result<Json> submission(std::string_view id) const;

 private:
  StandinService() = default;

  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  StandinAddresses addresses_;
};

}  // namespace tollimerra::test_support
