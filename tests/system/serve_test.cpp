// `tollimerra serve` as a child process, spoken to over loopback: what it
// prints, what it refuses, and how it answers the page's calls.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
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
  [[nodiscard]] httplib::Headers token_header() const { return {{"X-Tollimerra-Token", server_->token}}; }

  [[nodiscard]] httplib::Client client() const {
    httplib::Client connection("127.0.0.1", server_->port);
    connection.set_connection_timeout(5);
    connection.set_read_timeout(30);
    return connection;
  }

  static ServeProcess* server_;
};

ServeProcess* ServeTest::server_ = nullptr;

TEST_F(ServeTest, RefusesCommandsWithoutTheTokenAndEverythingForAForeignHostOrOrigin) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    int page_status;
  };
  const std::string body = R"({"command":"list_credentials","args":{}})";
  const std::string token = server_->token;
  for (const auto& [name, headers, page_status] : std::vector<Case>{
           {"no token", {}, 200},
           {"wrong token", {{"X-Tollimerra-Token", std::string(64, '0')}}, 200},
           // A cookie opens nothing: cookies reach every port of the host.
           {"token as a cookie", {{"Cookie", "tollimerra_session=" + token}}, 200},
           {"wrong host",
            {{"X-Tollimerra-Token", token}, {"Host", "attacker.example:" + std::to_string(server_->port)}},
            403},
           {"wrong origin", {{"X-Tollimerra-Token", token}, {"Origin", "http://attacker.example"}}, 403},
           {"wrong origin port",
            {{"X-Tollimerra-Token", token}, {"Origin", "http://127.0.0.1:" + std::to_string(server_->port + 1)}},
            403},
       }) {
    auto page = client().Get("/", headers);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->status, page_status) << name;
    auto call = client().Post("/api/invoke", headers, body, "application/json");
    ASSERT_TRUE(call) << name;
    EXPECT_EQ(call->status, 403) << name;
    auto reveal = client().Post("/api/reveal", headers, R"({"path":"/"})", "application/json");
    ASSERT_TRUE(reveal) << name;
    EXPECT_EQ(reveal->status, 403) << name;
  }
}

TEST_F(ServeTest, ThePrintedAddressServesThePageWithoutACookieAndTheTokenHeaderOpensCommands) {
  auto first = client().Get("/?token=" + server_->token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_FALSE(first->has_header("Set-Cookie"));
  EXPECT_NE(first->body.find("<title>Tollimerra</title>"), std::string::npos);

  const httplib::Headers session{{"X-Tollimerra-Token", server_->token}, {"Origin", "http://" + own_host()}};
  auto document = client().Get("/workflows");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->status, 200);
  EXPECT_EQ(document->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(document->body.find("<title>Tollimerra</title>"), std::string::npos);

  // The document's script is served with its type.
  std::smatch script;
  ASSERT_TRUE(std::regex_search(document->body, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  auto bundle = client().Get(script[1].str());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  EXPECT_EQ(bundle->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Sent as it is even to a client that accepts compression: on loopback,
  // compressing costs more than it saves.
  const httplib::Headers compressing{{"Accept-Encoding", "br, gzip, deflate"}};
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

  auto nul = client().Post("/api/invoke", token_header(),
                           R"({"command":"submit_for_notarization","args":{"filePath":"/etc/passwd\u0000.zip"}})",
                           "application/json");
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->status, 400);
  EXPECT_EQ(nul->body,
            "invalid args for command submit_for_notarization: key filePath must not contain a NUL character");
}

// A connection to the server that sends `text` and then nothing more.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() { ::close(socket_); }

  [[nodiscard]] bool connected() const { return connected_; }
  bool send_text(std::string_view text) const { return ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) > 0; }
  // True when the server closes the connection within `seconds`.
  // An answer may come before the close, and the close a moment after it:
  // whatever arrives is read until the end of the stream or the deadline.
  [[nodiscard]] bool closed_by_server_within(int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::array<char, 256> buffer{};
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{.fd = socket_, .events = POLLIN, .revents = 0};
      if (::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
      const ssize_t received = ::recv(socket_, buffer.data(), buffer.size(), 0);
      if (received == 0) return true;
      if (received < 0) return errno == ECONNRESET;
    }
  }

 private:
  int socket_;
  bool connected_ = false;
};

TEST_F(ServeTest, SlowAndIdleClientsNeitherBlockRealRequestsNorStayForever) {
  // Fifty clients that send a request one byte at a time, slower than any
  // browser, plus some that connect and say nothing.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int index = 0; index < 50; ++index) {
    slow.push_back(std::make_unique<RawConnection>(server_->port));
    ASSERT_TRUE(slow.back()->connected());
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: " + own_host() + "\r\n";
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    for (std::size_t offset = 0; offset < request.size() && !stop; ++offset) {
      for (auto& connection : slow) connection->send_text(request.substr(offset, 1));
      for (int tick = 0; tick < 20 && !stop; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  httplib::Client real("127.0.0.1", server_->port);
  real.set_connection_timeout(5);
  real.set_read_timeout(5);
  auto answer =
      real.Post("/api/invoke", token_header(), R"({"command":"delete_credential","args":{}})", "application/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 400);

  // The server drops a client that has not finished its request in time.
  RawConnection idle(server_->port);
  ASSERT_TRUE(idle.connected());
  idle.send_text("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(idle.closed_by_server_within(20));
  stop = true;
  dripping.join();
}

// The process holds key text once a credential is used: no core file may
// take it to disk, and the limit cannot be raised again.
TEST_F(ServeTest, CoreDumpsAreOffForGood) {
  const std::string proc = "/proc/" + std::to_string(server_->pid());
  std::ifstream limits(proc + "/limits");
  std::string line;
  std::string core_limit;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max core file size")) core_limit = line;
  }
  EXPECT_TRUE(std::regex_search(core_limit, std::regex(R"(size\s+0\s+0\s+bytes)"))) << core_limit;
}

TEST_F(ServeTest, ServingMapsNoWindowToolkitLibrary) {
  // A command that runs, and a reveal, which goes through GIO.
  const httplib::Headers session = token_header();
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

TEST_F(ServeTest, EveryStartHasItsOwnTokenAndASecondInstanceLeavesTheFirstAlone) {
  ServeProcess second;
  ASSERT_NE(second.port, 0) << second.printed();
  EXPECT_NE(second.token, server_->token);
  EXPECT_NE(second.port, server_->port);
  // The second's printed address sets nothing a browser would also send to
  // the first; the first still answers its own token.
  httplib::Client second_client("127.0.0.1", second.port);
  auto opened = second_client.Get("/?token=" + second.token);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->has_header("Set-Cookie"));
  auto first =
      client().Post("/api/invoke", token_header(), R"({"command":"delete_credential","args":{}})", "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 400);
}

}  // namespace
}  // namespace tollimerra
