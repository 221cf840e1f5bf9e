/*
 * Checks the local test server that the stapling tests also rely on, using the project's own HTTP
 * client as the caller. Each test starts a StandinService, takes addresses and client options from
 * it and judges the server by the statuses, bodies and errors that come back. The service object
 * owns the running server, so requests work while it is in scope; the last test depends on exactly
 * that.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.hpp"
#include "support/standin.hpp"

namespace tollimerra {
namespace {

using test_support::StandinService;
using test_support::StandinTransport;

// An HTTP refusal such as 403 comes back as a successful Result holding that status. A failure
// means that the client could not be made or that the request could not be completed.
Result<HttpResponse> get(const HttpClientOptions& options, const std::string& url) {
  auto client = make_http_client(options);
  if (!client) return failure(client.error());
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  return (*client)->send(request);
}

class StandinSmokeTest : public ::testing::TestWithParam<StandinTransport> {};

// The launcher starts the server, the transport reaches it through the
// stand-in's CA (or plain HTTP), and the control API answers only with the
// token while recording what the notary routes received.
TEST_P(StandinSmokeTest, ControlApiAndRecordingWorkThroughTheProjectTransport) {
  auto service = StandinService::start(GetParam());
  ASSERT_TRUE(service) << service.error();
  const auto& addresses = (*service)->addresses();

  auto state = (*service)->control_json("GET", "/state");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)["defaults"]["statusScript"], Json::array({"In Progress", "Accepted"}));

  // get() adds no token, unlike control_json above, so the same path has to answer 403 here.
  auto without_token = get((*service)->client_options(), addresses.control_url + "/state");
  ASSERT_TRUE(without_token) << without_token.error();
  EXPECT_EQ(without_token->status, 403);

  auto history = get((*service)->client_options(), addresses.notary_base_url + "/submissions");
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(history->status, 401);
  EXPECT_NE(history->body.find("NOT_AUTHORIZED"), std::string::npos) << history->body;

  // The refused lookup is still recorded. The service was started for this run and the earlier
  // calls went to the control API, so exactly one entry is expected.
  auto recorded = (*service)->requests("listSubmissions");
  ASSERT_TRUE(recorded) << recorded.error();
  ASSERT_EQ(recorded->size(), 1U);
  EXPECT_EQ((*recorded)[0]["auth"]["reason"], "no Authorization header");
}

INSTANTIATE_TEST_SUITE_P(Transports, StandinSmokeTest,
                         ::testing::Values(StandinTransport::Https, StandinTransport::PlainHttp),
                         [](const ::testing::TestParamInfo<StandinTransport>& parameter) {
                           // gtest needs unique parameter names, so a third transport would need
                           // its own branch rather than falling through to PlainHttp.
                           return parameter.param == StandinTransport::Https ? std::string("Https")
                                                                             : std::string("PlainHttp");
                         });

// curl resolves every *.localhost name to loopback by itself, and the
// server's wildcard certificate covers <bucket>.s3.localhost, so the storage
// host built from the endpoint suffix is reached over verified TLS.
TEST(StandinTlsTest, StorageHostIsReachedOnlyThroughTheStandinCa) {
  auto service = StandinService::start();
  ASSERT_TRUE(service) << service.error();
  const auto& addresses = (*service)->addresses();
  const std::string storage_url = "https://standin-notary-uploads" + addresses.s3_endpoint_suffix + "/prefix/x.zip";

  auto client = make_http_client((*service)->client_options());
  ASSERT_TRUE(client) << client.error();
  HttpRequest put;
  put.method = "PUT";
  put.url = storage_url;
  put.headers = {{"Content-Type", "application/zip"}};
  put.body = "PK";
  // The request has no Authorization header. Getting the storage service's own error code back
  // proves that name resolution, TLS and routing by host all worked.
  auto unsigned_upload = (*client)->send(put);
  ASSERT_TRUE(unsigned_upload) << unsigned_upload.error();
  EXPECT_EQ(unsigned_upload->status, 400);
  EXPECT_NE(unsigned_upload->body.find("<Code>AuthorizationHeaderMalformed</Code>"), std::string::npos);

  HttpClientOptions untrusting = (*service)->client_options();
  // Dropping the CA is the one change to the options, so the failure below can be put down to it.
  // Looking for "certificate" in the error rules out a refused connection.
  untrusting.ca_file.reset();
  auto untrusted = get(untrusting, addresses.control_url + "/state");
  ASSERT_FALSE(untrusted) << "the throwaway CA must be what makes TLS work";
  EXPECT_NE(untrusted.error().text.find("certificate"), std::string::npos) << untrusted.error();
}

TEST(StandinLifetimeTest, ServerIsGoneOnceTheServiceIsDestroyed) {
  std::string url;
  HttpClientOptions options;
  {
    auto service = StandinService::start(StandinTransport::PlainHttp);
    ASSERT_TRUE(service) << service.error();
    url = (*service)->addresses().control_url + "/state";
    options = (*service)->client_options();
    // This request must succeed first; otherwise the failure after the scope would not show that
    // destroying the service stopped the server.
    ASSERT_TRUE(get(options, url));
  }
  EXPECT_FALSE(get(options, url)) << "nothing may listen on the stand-in's port after it stopped";
}

}  // namespace
}  // namespace tollimerra
