/*
 * Runs a Node server as a child process and talks to it over HTTP. Starting it creates a private
 * directory and two pipes, spawns node, and waits for one JSON line on the child's standard output
 * that tells where the server listens. Those addresses then feed the endpoints, the environment
 * variables and the control requests. Control calls share one path: a request is sent, its status
 * and JSON are checked, and the wrappers keep or drop the value. The service object owns the
 * process, the parent's pipe ends and the directory, and its destructor releases them.
 */
#include "support/standin.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tollimerra::test_support {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Node's start plus, on first use, making the certificates.
constexpr milliseconds kStartTimeout{30'000};
// How long the destructor waits after SIGTERM before it resorts to SIGKILL.
constexpr milliseconds kStopTimeout{5'000};
constexpr milliseconds kControlTimeout{10'000};

// Takes the error number as an argument because some calls set errno while posix_spawnp returns
// the number.
std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// Sole owner of a file descriptor, with -1 meaning none. It can be moved but not copied, so two
// owners never close the same number.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then store -1.
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  // Hands the descriptor over without closing it; closing becomes the caller's duty.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    // Zero is a valid descriptor, hence the comparison. The member is set to -1 as it is closed,
    // so a second reset does nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int fds[2] = {-1, -1};
  // Close-on-exec, so that only the ends handed over explicitly reach node.
  if (::pipe2(fds, O_CLOEXEC) != 0) return failure("pipe: " + system_message(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads from `fd` until the first line feed, the end of the stream or the
// deadline.
Result<std::string> read_line(int fd, milliseconds timeout) {
  // Fixed once for the whole line, so output arriving in small pieces cannot extend the wait.
  const auto deadline = steady_clock::now() + timeout;
  std::string text;
  char buffer[1024];
  while (text.find('\n') == std::string::npos) {
    // The cast drops fractions, so less than one millisecond left counts as a time-out.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return failure("the stand-in did not report its addresses in time");
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return failure("poll: " + system_message(errno));
    // Nothing is ready after an interrupted or expired poll; going round again rechecks the
    // deadline before anything is read, so the read below does not block.
    if (polled <= 0) continue;
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno != EINTR) return failure("read: " + system_message(errno));
    // A count of zero means end of stream: every write end is closed, and no line feed can follow.
    if (count == 0) {
      return failure(
          "the stand-in exited before reporting its addresses (are the Node packages installed in tests/node?)");
    }
    if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
  }
  // Drops the line feed and whatever arrived after it in the same read.
  return text.substr(0, text.find('\n'));
}

// Demands all the string members in the table and the port, and fails naming the first one missing
// or of the wrong type. Only the CA file may be absent.
Result<StandinAddresses> parse_addresses(const std::string& line) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line tests
  // for.
  const Json info = Json::parse(line, nullptr, false);
  if (info.is_discarded() || !info.is_object()) return failure("the stand-in's start-up line is not JSON: " + line);
  StandinAddresses addresses;
  const std::pair<const char*, std::string*> texts[] = {
      {"notaryBaseUrl", &addresses.notary_base_url},       {"apiBaseUrl", &addresses.api_base_url},
      {"s3EndpointSuffix", &addresses.s3_endpoint_suffix}, {"s3Scheme", &addresses.s3_scheme},
      {"ticketBaseUrl", &addresses.ticket_base_url},       {"controlUrl", &addresses.control_url},
      {"controlToken", &addresses.control_token},
  };
  for (const auto& [name, target] : texts) {
    const auto member = info.find(name);
    if (member == info.end() || !member->is_string()) return failure(std::string("start-up line lacks ") + name);
    *target = member->get<std::string>();
  }
  const auto port = info.find("port");
  // The range is checked before the narrowing below: 65535 passes, while 65536 would wrap to 0. A
  // negative number is not stored as unsigned and is refused too.
  if (port == info.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535) {
    return failure("start-up line lacks a port");
  }
  addresses.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  const auto ca_file = info.find("caFile");
  if (ca_file != info.end() && ca_file->is_string()) addresses.ca_file = ca_file->get<std::string>();
  return addresses;
}

// mkdtemp creates the directory with access for its owner only and writes the chosen name into the
// buffer.
Result<std::filesystem::path> make_private_directory() {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return failure("temporary directory: " + error.message());
  std::string pattern = (base / "tollimerra-standin-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return failure("mkdtemp: " + system_message(errno));
  return std::filesystem::path(pattern);
}

}  // namespace

// Returns only once the server has reported its addresses, so a caller can send requests at once.
// On failure the partly filled service is destroyed, which stops a child already running and
// removes the directory.
Result<std::unique_ptr<StandinService>> StandinService::start(StandinTransport transport) {
  // Owned from the first resource on, so every early return cleans up.
  std::unique_ptr<StandinService> service(new StandinService());
  auto directory = make_private_directory();
  if (!directory) return failure(directory.error());
  // Stored before anything else can fail, so that the destructor finds the directory to remove.
  service->directory_ = *directory;

  // The child reads from the first pipe and writes to the second; this process keeps the opposite
  // ends.
  auto input = make_pipe();
  if (!input) return failure(input.error());
  auto output = make_pipe();
  if (!output) return failure(output.error());

  std::vector<std::string> arguments = {"node", std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/node/standin/server.mjs",
                                        "--port", "0", "--exit-with-stdin"};
  if (transport == StandinTransport::PlainHttp) {
    arguments.emplace_back("--http");
  } else {
    arguments.emplace_back("--cert-dir");
    arguments.push_back(service->directory_.string());
  }
  // These pointers refer into the strings of `arguments`, which must not change from here until
  // the spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made in the child do not inherit close-on-exec, so they survive as its standard
  // input and output while the original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, input->read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output->write_end.get(), STDOUT_FILENO);
  pid_t pid = -1;
  // Looks node up on the PATH and passes this process's environment on.
  const int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return failure("could not start node: " + system_message(spawned));
  service->pid_ = pid;
  // From here on the service's destructor closes these ends; left with the local pipes, they would
  // be closed when this function returns.
  service->input_ = input->write_end.release();
  service->output_ = output->read_end.release();
  // Our copies of the child's ends must go, or end-of-stream never shows.
  input->read_end.reset();
  output->write_end.reset();

  auto line = read_line(service->output_, kStartTimeout);
  if (!line) return failure(line.error());
  auto addresses = parse_addresses(*line);
  if (!addresses) return failure(addresses.error());
  service->addresses_ = std::move(*addresses);
  return service;
}

// The directory goes last, after the child has been waited for, so that the server is not still
// using it. Members still at their unset values are skipped, which lets a half-started service be
// destroyed.
StandinService::~StandinService() {
  // The server also stops on its own when its standard input closes, which
  // covers a test process that dies without running this.
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = steady_clock::now() + kStopTimeout;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs. Its pid, once reaped, or -1 on an error
    // ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        // SIGKILL cannot be ignored, so the blocking wait before this also reaps the child and
        // leaves no zombie.
        break;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  if (output_ >= 0) ::close(output_);
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Passes on what a client of the imitated services needs; the control address and its token are
// left out.
Endpoints StandinService::endpoints() const {
  Endpoints endpoints;
  endpoints.notary_base_url = addresses_.notary_base_url;
  endpoints.api_base_url = addresses_.api_base_url;
  endpoints.s3_endpoint_suffix = addresses_.s3_endpoint_suffix;
  endpoints.s3_scheme = addresses_.s3_scheme;
  endpoints.ticket_base_url = addresses_.ticket_base_url;
  endpoints.ca_file = addresses_.ca_file;
  return endpoints;
}

// The same settings as endpoints(), in the form of variables for a separate process.
std::vector<std::pair<std::string, std::string>> StandinService::environment() const {
  std::vector<std::pair<std::string, std::string>> variables = {
      {"TOLLIMERRA_NOTARY_BASE_URL", addresses_.notary_base_url},
      {"TOLLIMERRA_API_BASE_URL", addresses_.api_base_url},
      {"TOLLIMERRA_S3_ENDPOINT_SUFFIX", addresses_.s3_endpoint_suffix},
      {"TOLLIMERRA_S3_SCHEME", addresses_.s3_scheme},
      {"TOLLIMERRA_TICKET_BASE_URL", addresses_.ticket_base_url},
  };
  // Left out altogether when the server named no CA file, instead of being set to an empty text.
  if (addresses_.ca_file) variables.emplace_back("TOLLIMERRA_CA_FILE", *addresses_.ca_file);
  return variables;
}

HttpClientOptions StandinService::client_options() const {
  HttpClientOptions options;
  options.timeout = kControlTimeout;
  options.ca_file = addresses_.ca_file;
  // Control requests go through this client as well, so the control address has to use this same
  // scheme.
  options.allowed_schemes = {addresses_.s3_scheme};
  return options;
}

// Returns the response whatever its status; control_json is what turns a status other than 200
// into a failure. A new client is made for each call.
Result<HttpResponse> StandinService::control(std::string_view method, std::string_view path, const Json& body) const {
  auto client = make_http_client(client_options());
  if (!client) return failure(client.error());
  HttpRequest request;
  request.method = method;
  request.url = addresses_.control_url;
  // Plain concatenation, so the path must bring its own leading slash.
  request.url += path;
  request.headers = {{"X-Standin-Control-Token", addresses_.control_token}};
  if (method != "GET" && method != "DELETE") {
    request.headers.emplace_back("Content-Type", "application/json");
    // A body is sent only for methods other than GET and DELETE, and a null one becomes an empty
    // object so that the server still receives JSON.
    request.body = body.is_null() ? std::string("{}") : body.dump();
  }
  return (*client)->send(request);
}

Result<Json> StandinService::control_json(std::string_view method, std::string_view path, const Json& body) const {
  // Names the request in each error text, for example "POST /__control/reset".
  const std::string call = std::string(method) + " /__control" + std::string(path);
  auto response = control(method, path, body);
  if (!response) return failure("stand-in " + call + ": " + response.error().text);
  if (response->status != 200) {
    return failure("stand-in " + call + " answered " + std::to_string(response->status) + ": " + response->body);
  }
  Json parsed = Json::parse(response->body, nullptr, false);
  if (parsed.is_discarded()) return failure("stand-in " + call + " answered no JSON: " + response->body);
  return parsed;
}

namespace {
// Keeps only success or the error, for calls whose answer holds nothing the caller needs.
Status drop_value(const Result<Json>& result) {
  if (!result) return failure(result.error());
  return {};
}
}  // namespace

Status StandinService::reset() const { return drop_value(control_json("POST", "/reset")); }

Status StandinService::register_key(std::string_view key_id, std::string_view issuer_id,
                                    std::string_view key_pem) const {
  Json body = {{"keyId", key_id}, {"issuerId", issuer_id}, {"publicKeyPem", key_pem}};
  return drop_value(control_json("POST", "/keys", body));
}

Status StandinService::set_defaults(const Json& defaults) const {
  return drop_value(control_json("POST", "/defaults", defaults));
}

Result<Json> StandinService::add_submissions(const Json& entries) const {
  auto answer = control_json("POST", "/submissions", Json{{"entries", entries}});
  if (!answer) return failure(answer.error());
  // Unwraps the list from its envelope; an answer object without this member yields null.
  return (*answer)["submissions"];
}

Status StandinService::script(const Json& entry) const { return drop_value(control_json("POST", "/scripts", entry)); }

Result<Json> StandinService::requests(std::string_view route) const {
  std::string path = "/requests";
  // The route goes into the query unescaped, so it must not contain characters with a meaning
  // there, such as "&" or "#". An empty route asks for all requests.
  if (!route.empty()) path += "?route=" + std::string(route);
  auto answer = control_json("GET", path);
  if (!answer) return failure(answer.error());
  return (*answer)["requests"];
}

Result<Json> StandinService::submission(std::string_view id) const {
  auto answer = control_json("GET", "/submissions/" + std::string(id));
  if (!answer) return failure(answer.error());
  return (*answer)["submission"];
}

}  // namespace tollimerra::test_support
