#include "support/notary_standin_fixture.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <random>

#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "support/child_process.hpp"
#include "support/command_services.hpp"
#include "support/test_keys.hpp"

namespace tollimerra::testing {
namespace {

using std::chrono::milliseconds;

// Long enough that a loaded machine never turns a normal answer into a
// time-out; the cases about stalls set short ones of their own.
constexpr milliseconds generous_timeout{20'000};
constexpr milliseconds poll_interval{10};
constexpr milliseconds request_wait_limit{30'000};

// Compares without regard to case, so "Content-Type" equals "content-type". The parameters are
// unsigned char because std::tolower is undefined for negative values.
bool same_name(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right,
                            [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// The standard fixes the output of mt19937, so a size and a seed give the same bytes on every run
// and platform. Such bytes hardly compress, which keeps an archive of them about as large as its
// input.
std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine() & 0xFFU);
  return bytes;
}

}  // namespace

// The service and the key are made once per suite. When the start fails, `standin_` stays empty
// and the first check in SetUp() then fails each test before its body runs.
void NotaryStandinTest::SetUpTestSuite() {
  auto started = test_support::StandinService::start();
  if (!started) {
    ADD_FAILURE() << "stand-in: " << started.error();
    return;
  }
  standin_ = std::move(*started);
  p8_content_ = pkcs8_pem(generate_key(KeyKind::P256));
}

void NotaryStandinTest::TearDownTestSuite() { standin_.reset(); }

void NotaryStandinTest::SetUp() {
  ASSERT_TRUE(standin_) << "the stand-in did not start";
  ASSERT_TRUE(standin_->reset());
  ASSERT_TRUE(standin_->register_key(key_id, issuer_id, p8_content_));
  credentials_ = std::make_shared<CredentialStore>(secrets_, locks_.path());
  // Stores the same PEM text that was registered above; with different keys, the service could not
  // verify what the commands sign.
  ASSERT_TRUE(credentials_->store_credential(Credential{std::string(key_id), std::string(issuer_id), "Stand-in key"},
                                             p8_content_));
  ASSERT_TRUE(credentials_->set_active(std::string(key_id)));
}

void NotaryStandinTest::TearDown() {
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{}) << "the temporary folder is not empty";
}

CommandServices NotaryStandinTest::context() const {
  zip::PackagingTools packaging = machine_packaging_tools(temporary_.path());
  // Copied out before `packaging` is moved into the aggregate below, where `.packaging` is
  // initialised ahead of `.processes`; both then share one runner.
  std::shared_ptr<ProcessRunner> processes = packaging.processes;
  CommandServices context{
      .credentials = credentials_,
      .notary = real_notary_access(standin_->endpoints()),
      .packaging = std::move(packaging),
      .processes = std::move(processes),
      .clock = real_monotonic_clock(),
  };
  context.notary.timeouts = {.notary = generous_timeout, .upload = generous_timeout};
  return context;
}

Result<Json> NotaryStandinTest::call_with(const CommandServices& context, std::string_view command,
                                          const Json& arguments) {
  // Declared before the registry that uses it, so it is destroyed after it.
  ThreadPerTaskRunner runner;
  const CommandRegistry registry(make_command_table(context), runner);
  Outcome outcome = registry.invoke_and_wait(command, arguments);
  if (outcome) return std::move(*outcome);
  // The prefix marks errors of another kind, such as one raised before the command's own code ran,
  // so that a test comparing the exact message cannot take them for the command's failure.
  if (outcome.error().kind != FailureKind::CommandFailed) {
    return failure("[not a command failure] " + outcome.error().message);
  }
  return failure(outcome.error().message);
}

Json NotaryStandinTest::recorded(std::string_view route) {
  auto requests = standin_->requests(route);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // successful result. The test goes on with an empty array.
  EXPECT_TRUE(requests) << requests.error();
  return requests ? *requests : Json::array();
}

Json NotaryStandinTest::submission(const std::string& id) {
  auto found = standin_->submission(id);
  EXPECT_TRUE(found) << found.error();
  return found ? *found : Json();
}

void NotaryStandinTest::script(const Json& entry) {
  auto scripted = standin_->script(entry);
  // A failed ASSERT returns from this method only; the test that called it continues with the
  // failure recorded.
  ASSERT_TRUE(scripted) << scripted.error();
}

std::vector<std::string> NotaryStandinTest::temporary_leftovers() const {
  std::vector<std::string> names;
  // Lists the top level only, which is enough to tell whether the folder is empty. The order of
  // the names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(temporary_.path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::filesystem::path NotaryStandinTest::make_bundle(const std::string& name, std::size_t payload_bytes) const {
  namespace fs = std::filesystem;
  const fs::path bundle = work_ / name;
  // The executable takes the bundle's name without its extension: "Demo.app" gives
  // Contents/MacOS/Demo.
  const fs::path executable = bundle / "Contents" / "MacOS" / fs::path(name).stem();
  write_file(executable, pseudo_random_bytes(payload_bytes, 7));
  // Sets mode 0755 here and 0644 on the resource below, whatever the umask, so that tests can
  // compare exact permissions.
  fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  write_file(bundle / "Contents" / "Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
  const fs::path resource = bundle / "Contents" / "Resources" / "readme.txt";
  write_file(resource, "read me\n");
  fs::permissions(resource,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  write_file(bundle / "Contents" / "Frameworks" / "Versions" / "A" / "Library", "library");
  // The target is relative to the link's own folder, Contents/Frameworks, so the link still
  // resolves when the bundle is copied or unpacked elsewhere.
  fs::create_symlink("Versions/A", bundle / "Contents" / "Frameworks" / "Current");
  return bundle;
}

std::filesystem::path NotaryStandinTest::make_file(const std::string& name, std::size_t size) const {
  const std::filesystem::path file = work_ / name;
  // The size is also the seed, so two files of the same size have the same content.
  write_file(file, pseudo_random_bytes(size, static_cast<std::uint32_t>(size)));
  return file;
}

WatchedArchiver::WatchedArchiver(std::function<void(const std::filesystem::path&)> after)
    : archiver_(make_archiver()), after_(std::move(after)) {}

Status WatchedArchiver::create_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                                   ZipDestination kind) {
  // Counts failed attempts too, whereas the callback below runs only after an archive was written,
  // and only if one was given.
  ++calls;
  Status written = archiver_->create_zip(source, destination, kind);
  if (written && after_) after_(destination);
  return written;
}

WhenRequestArrives::WhenRequestArrives(const test_support::StandinService& standin, std::string route,
                                       std::function<void()> action)
    : thread_([this, &standin, route = std::move(route), action = std::move(action)] {
        const auto deadline = std::chrono::steady_clock::now() + request_wait_limit;
        while (std::chrono::steady_clock::now() < deadline) {
          auto requests = standin.requests(route);
          if (requests && !requests->empty()) {
            action();
            acted_ = true;
            return;
          }
          std::this_thread::sleep_for(poll_interval);
        }
      }) {}

bool WhenRequestArrives::wait() {
  // Joining first makes the thread's write to `acted_` visible here. A second call finds nothing
  // to join and gives the same result.
  if (thread_.joinable()) thread_.join();
  return acted_;
}

std::vector<std::string> header_values(const Json& request, std::string_view name) {
  std::vector<std::string> values;
  // Headers are kept as [name, value] pairs, not as an object, so a repeated header yields each of
  // its values in the order recorded.
  for (const auto& pair : request.at("headers")) {
    if (same_name(pair.at(0).get<std::string>(), name)) values.push_back(pair.at(1).get<std::string>());
  }
  return values;
}

std::vector<std::string> header_names(const Json& request) {
  std::vector<std::string> names;
  for (const auto& pair : request.at("headers")) names.push_back(pair.at(0).get<std::string>());
  return names;
}

// A request belongs to a submission if it names the id itself or in its "upload" object. A missing
// "submissionId" defaults to null, which equals no string.
std::vector<Json> for_submission(const Json& requests, const std::string& id) {
  std::vector<Json> matching;
  for (const auto& request : requests) {
    const bool named = request.value("submissionId", Json()) == id;
    // The conditional produces a temporary, which this reference keeps alive to the end of the
    // iteration. Without an upload it is null, and the is_object() test below keeps value() from
    // being called on it.
    const Json& upload = request.contains("upload") ? request.at("upload") : Json();
    const bool uploaded = upload.is_object() && upload.value("submissionId", Json()) == id;
    if (named || uploaded) matching.push_back(request);
  }
  return matching;
}

std::string failure_text(const Result<Json>& outcome) {
  EXPECT_FALSE(outcome) << "succeeded with " << outcome->dump();
  return outcome ? std::string() : outcome.error().text;
}

std::string sha256sum(const std::filesystem::path& file) {
  // The "--" ends the options, so a path beginning with a dash is still taken as a file. The tool
  // prints the digest, then spaces and the name, hence the cut at the first space.
  const ChildResult result = run_child({"sha256sum", "--", file.string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  return result.standard_output.substr(0, result.standard_output.find(' '));
}

}  // namespace tollimerra::testing
