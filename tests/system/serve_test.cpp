// `tollimerra serve` as a child process, spoken to over loopback: what it
// prints, what it refuses, and how it answers the page's calls.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/process_maps.hpp"

extern char** environ;

namespace tollimerra {
namespace {

class ServeProcess {
 public:
  ServeProcess() {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string program = TOLLIMERRA_EXECUTABLE;
    std::array<char*, 5> arguments{program.data(), const_cast<char*>("serve"), const_cast<char*>("--port"),
                                   const_cast<char*>("0"), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    output_ = fdopen(pipe_ends[0], "r");
    // The second line is the address to open.
    std::array<char, 512> line{};
    for (int count = 0; count < 2 && output_ != nullptr && std::fgets(line.data(), line.size(), output_) != nullptr;
         ++count) {
      printed_ += line.data();
    }
    std::smatch match;
    static const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n$)");
    if (std::regex_search(printed_, match, address)) {
      port = std::stoi(match[1].str());
      token = match[2].str();
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) std::fclose(output_);
  }

  [[nodiscard]] const std::string& printed() const { return printed_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  int port = 0;
  std::string token;

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string printed_;
};

class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServeProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override { ASSERT_NE(server_->port, 0) << "printed: " << server_->printed(); }

  [[nodiscard]] std::string own_host() const { return "127.0.0.1:" + std::to_string(server_->port); }
  [[nodiscard]] std::string cookie() const { return "tollimerra_session=" + server_->token; }

  [[nodiscard]] httplib::Client client() const {
    httplib::Client connection("127.0.0.1", server_->port);
    connection.set_connection_timeout(5);
    connection.set_read_timeout(30);
    return connection;
  }

  static ServeProcess* server_;
};

ServeProcess* ServeTest::server_ = nullptr;

TEST_F(ServeTest, RefusesRequestsWithoutTheTokenOrWithAForeignHostOrOrigin) {
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const std::string body = R"({"command":"list_credentials","args":{}})";
  for (const auto& [name, headers] : std::vector<Case>{
           {"no token", {}},
           {"wrong token", {{"Cookie", "tollimerra_session=" + std::string(64, '0')}}},
           {"wrong host", {{"Cookie", cookie()}, {"Host", "attacker.example:" + std::to_string(server_->port)}}},
           {"wrong origin", {{"Cookie", cookie()}, {"Origin", "http://attacker.example"}}},
           {"wrong origin port",
            {{"Cookie", cookie()}, {"Origin", "http://127.0.0.1:" + std::to_string(server_->port + 1)}}},
       }) {
    auto page = client().Get("/", headers);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->status, 403) << name;
    auto call = client().Post("/api/invoke", headers, body, "application/json");
    ASSERT_TRUE(call) << name;
    EXPECT_EQ(call->status, 403) << name;
    auto reveal = client().Post("/api/reveal", headers, R"({"path":"/"})", "application/json");
    ASSERT_TRUE(reveal) << name;
    EXPECT_EQ(reveal->status, 403) << name;
  }
}

TEST_F(ServeTest, ThePrintedAddressSetsTheSessionCookieThatThenOpensEverything) {
  auto first = client().Get("/?token=" + server_->token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  EXPECT_EQ(first->get_header_value("Set-Cookie"), cookie() + "; Path=/; HttpOnly; SameSite=Strict");

  const httplib::Headers session{{"Cookie", cookie()}, {"Origin", "http://" + own_host()}};
  auto document = client().Get("/workflows", session);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->status, 200);
  EXPECT_EQ(document->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(document->body.find("<title>Tollimerra</title>"), std::string::npos);

  // The document's script is served with its type.
  std::smatch script;
  ASSERT_TRUE(std::regex_search(document->body, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  auto bundle = client().Get(script[1].str(), session);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  EXPECT_EQ(bundle->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Sent as it is even to a client that accepts compression: on loopback,
  // compressing costs more than it saves.
  const httplib::Headers compressing{{"Cookie", cookie()}, {"Accept-Encoding", "br, gzip, deflate"}};
  auto plain_bundle = client().Get(script[1].str(), compressing);
  ASSERT_TRUE(plain_bundle);
  EXPECT_FALSE(plain_bundle->has_header("Content-Encoding"));
  EXPECT_EQ(plain_bundle->get_header_value("Content-Length"), std::to_string(bundle->body.size()));
  EXPECT_EQ(plain_bundle->body, bundle->body);

  auto unknown = client().Post("/api/invoke", session, R"({"command":"n\u00f6pe","args":{}})", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, "command n\u00f6pe not found");
  EXPECT_FALSE(unknown->has_header("Content-Encoding"));

  auto missing_key =
      client().Post("/api/invoke", session, R"({"command":"delete_credential","args":{}})", "application/json");
  ASSERT_TRUE(missing_key);
  EXPECT_EQ(missing_key->status, 400);
  EXPECT_EQ(missing_key->body, "invalid args for command delete_credential: missing key keyId");

  // The header form of the token, for callers other than a browser.
  auto by_header = client().Post("/api/invoke", {{"X-Tollimerra-Token", server_->token}},
                                 R"({"command":"delete_credential","args":{}})", "application/json");
  ASSERT_TRUE(by_header);
  EXPECT_EQ(by_header->status, 400);
}

TEST_F(ServeTest, ServingMapsNoWindowToolkitLibrary) {
  // A command that runs, and a reveal, which goes through GIO.
  const httplib::Headers session{{"Cookie", cookie()}};
  auto listed =
      client().Post("/api/invoke", session, R"({"command":"list_credentials","args":{}})", "application/json");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200) << listed->body;
  auto revealed = client().Post("/api/reveal", session, R"({"path":"/no/such/folder/App.app"})", "application/json");
  ASSERT_TRUE(revealed);
  EXPECT_NE(revealed->body.find("no such file or folder"), std::string::npos) << revealed->body;

  const std::string maps = testing::process_maps(server_->pid());
  ASSERT_NE(maps.find("/libc.so"), std::string::npos) << maps;
  EXPECT_EQ(testing::window_toolkit_files(maps), std::vector<std::string>{}) << maps;
}

TEST_F(ServeTest, ListensOnlyOnTheLoopbackAddress) {
  httplib::Client elsewhere("127.0.0.2", server_->port);
  elsewhere.set_connection_timeout(2);
  EXPECT_FALSE(elsewhere.Get("/"));
}

TEST_F(ServeTest, EveryStartHasItsOwnToken) {
  ServeProcess second;
  ASSERT_NE(second.port, 0) << second.printed();
  EXPECT_NE(second.token, server_->token);
  EXPECT_NE(second.port, server_->port);
}

}  // namespace
}  // namespace tollimerra
