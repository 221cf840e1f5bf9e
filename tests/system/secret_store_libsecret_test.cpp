// The Secret Service back end and the credential store against a real
// gnome-keyring (run inside scripts/with-keyring.sh), checked with libsecret's
// own command-line tool and with several processes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret_store.hpp"
#include "services/credentials/credential_store.hpp"

extern char** environ;

namespace tollimerra {
namespace {

namespace fs = std::filesystem;

struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with `input` on its standard input and both outputs
// captured; `environment` entries ("NAME=value") replace or extend ours.
ChildResult run(const std::vector<std::string>& argv, const std::string& input = "",
                const std::vector<std::string>& environment = {}) {
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> variables = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('=') + 1);
    if (std::ranges::none_of(environment, [&](const std::string& own) { return own.starts_with(name); })) {
      variables.push_back(variable);
    }
  }
  std::vector<char*> env_pointers;
  for (auto& variable : variables) env_pointers.push_back(variable.data());
  env_pointers.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (auto& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int descriptor : {in[0], out[1], err[1]}) ::close(descriptor);
  ChildResult result;
  if (spawned != 0) {
    for (int descriptor : {in[1], out[0], err[0]}) ::close(descriptor);
    result.err = "cannot start " + args[0];
    return result;
  }
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);

  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* targets[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The items secret-tool finds for these attributes, one "[/path]" line each.
std::size_t item_count(const std::string& account) {
  auto found = run({"secret-tool", "search", "--all", "service", "tollimerra", "account", account});
  std::size_t count = 0;
  for (std::size_t at = 0; at < found.out.size(); at = found.out.find('\n', at) + 1) {
    if (found.out.compare(at, 2, "[/") == 0) ++count;
    if (found.out.find('\n', at) == std::string::npos) break;
  }
  return count;
}

std::string secret_tool_lookup(const std::string& account) {
  return run({"secret-tool", "lookup", "service", "tollimerra", "account", account}).out;
}

void secret_tool_store(const std::string& account, const std::string& value) {
  auto stored = run({"secret-tool", "store", "--label=x", "service", "tollimerra", "account", account}, value);
  ASSERT_EQ(stored.status, 0) << stored.err;
}

template <typename T>
std::string error_of(const std::expected<T, Error>& result) {
  return result ? "(succeeded)" : result.error().text;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from a keychain without our items.
    run({"secret-tool", "clear", "service", "tollimerra"});
    char pattern[] = "/tmp/tollimerra-locks.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    lock_dir_ = fs::path(pattern) / "locks";
  }
  void TearDown() override { fs::remove_all(lock_dir_.parent_path()); }

  // The value, "(absent)", or the error.
  std::string read(const SecretEntry& entry) {
    auto value = secrets_->read(entry);
    if (!value) return "error: " + value.error().text;
    return value->value_or("(absent)");
  }

  std::shared_ptr<SecretStore> secrets_ = make_platform_secret_store();
  fs::path lock_dir_;
};

const std::string kPem =
    "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n-----END PRIVATE KEY-----\n";

TEST_F(SecretServiceTest, ReadsWritesAndRemovesItems) {
  const SecretEntry entry{"tollimerra", "system-test"};
  EXPECT_EQ(read(entry), "(absent)");
  EXPECT_EQ(secrets_->remove(entry), Result<bool>(false));
  for (const std::string& value : std::vector<std::string>{"first", "", "Sch\u00f6n \u2713", kPem}) {
    ASSERT_TRUE(secrets_->write(entry, value).has_value());
    EXPECT_EQ(read(entry), value);
  }
  EXPECT_EQ(item_count("system-test"), 1U);
  EXPECT_NE(run({"secret-tool", "search", "service", "tollimerra"}).out.find("label = Tollimerra: system-test"),
            std::string::npos);
  EXPECT_EQ(secrets_->remove(entry), Result<bool>(true));
  EXPECT_EQ(read(entry), "(absent)");
  EXPECT_EQ(secrets_->remove(entry), Result<bool>(false));
  EXPECT_EQ(read({"tollimerra", "system"}), "(absent)") << "attributes match exactly";
}

TEST_F(SecretServiceTest, SharesItemsWithSecretTool) {
  secret_tool_store("from-tool", kPem);
  EXPECT_EQ(read({"tollimerra", "from-tool"}), kPem);

  ASSERT_TRUE(secrets_->write({"tollimerra", "from-program"}, kPem).has_value());
  EXPECT_EQ(secret_tool_lookup("from-program"), kPem);

  // An item of secret-tool's schema is updated in place, not duplicated.
  ASSERT_TRUE(secrets_->write({"tollimerra", "from-tool"}, "replaced").has_value());
  EXPECT_EQ(item_count("from-tool"), 1U);
  EXPECT_EQ(secret_tool_lookup("from-tool"), "replaced");

  EXPECT_EQ(secrets_->remove({"tollimerra", "from-tool"}), Result<bool>(true));
  EXPECT_EQ(item_count("from-tool"), 0U);
}

TEST_F(SecretServiceTest, RejectsNamesTheServiceCannotCarry) {
  for (const std::string& account : {std::string("a\0b", 3), std::string("\xff")}) {
    const SecretEntry entry{"tollimerra", account};
    const std::string expected = "The account name is not valid UTF-8 text without NUL characters";
    EXPECT_EQ(error_of(secrets_->read(entry)), expected);
    EXPECT_EQ(error_of(secrets_->write(entry, "v")), expected);
    EXPECT_EQ(error_of(secrets_->remove(entry)), expected);
  }
  EXPECT_EQ(item_count("a"), 0U);
}

TEST_F(SecretServiceTest, UnreachableServiceIsAnErrorNotAnEmptyStore) {
  auto listed = run({TOLLIMERRA_CREDENTIAL_WORKER, lock_dir_.string(), "list"}, "",
                    {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (lock_dir_.parent_path() / "no-bus").string()});
  EXPECT_EQ(listed.status, 1);
  EXPECT_TRUE(listed.err.starts_with("Keyring error: ")) << listed.err;
  EXPECT_GT(listed.err.size(), std::string("Keyring error: \n").size()) << listed.err;
}

TEST_F(SecretServiceTest, CredentialStoreRoundTripWithMigration) {
  secret_tool_store("credentials", R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"Old","p8_content":")" +
                                       std::string("line1\\nline2") + R"("}],"active_key_id":"A"})");
  CredentialStore store(secrets_, lock_dir_);
  auto listed = store.list_credentials();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(*listed, (std::vector<CredentialSummary>{{"A", "I", "Old", true}}));
  EXPECT_EQ(secret_tool_lookup("credential-p8:A"), "line1\nline2");
  EXPECT_EQ(item_count("credentials"), 0U);

  ASSERT_TRUE(store.store_credential({"B", "J", "New"}, kPem).has_value());
  ASSERT_TRUE(store.set_active("B").has_value());
  ASSERT_TRUE(store.delete_credential("A").has_value());
  EXPECT_EQ(secret_tool_lookup("credentials-meta"),
            R"({"credentials":[{"key_id":"B","issuer_id":"J","label":"New"}],"active_key_id":"B"})");
  EXPECT_EQ(store.get_p8_content("B"), kPem);
  EXPECT_EQ(item_count("credential-p8:A"), 0U);
}

TEST_F(SecretServiceTest, ProcessesAndThreadsChangingKeysAtOnceLoseNothing) {
  constexpr int kKeys = 6;
  std::vector<std::string> expected;
  auto expect_prefix = [&](const std::string& prefix) {
    for (int index = 0; index < kKeys; index += 2) expected.push_back(prefix + "-" + std::to_string(index));
  };
  std::vector<ChildResult> children(3);
  std::vector<std::string> thread_errors(2);
  {
    CredentialStore store(secrets_, lock_dir_);
    std::vector<std::jthread> workers;  // joined before the store goes
    for (std::size_t child = 0; child < children.size(); ++child) {
      const std::string prefix = "proc" + std::to_string(child);
      expect_prefix(prefix);
      workers.emplace_back([&, child, prefix] {
        children[child] =
            run({TOLLIMERRA_CREDENTIAL_WORKER, lock_dir_.string(), "churn", prefix, std::to_string(kKeys)});
      });
    }
    for (std::size_t thread = 0; thread < thread_errors.size(); ++thread) {
      const std::string prefix = "thread" + std::to_string(thread);
      expect_prefix(prefix);
      workers.emplace_back([&, thread, prefix] {
        for (int index = 0; index < kKeys; ++index) {
          const std::string key_id = prefix + "-" + std::to_string(index);
          if (auto added = store.store_credential({key_id, "issuer", "label"}, "p8 " + key_id); !added) {
            thread_errors[thread] += added.error().text;
          }
          if (index % 2 == 1) {
            if (auto deleted = store.delete_credential(key_id); !deleted) thread_errors[thread] += deleted.error().text;
          }
        }
      });
    }
  }
  for (const auto& child : children) EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(thread_errors, std::vector<std::string>(2));

  CredentialStore store(secrets_, lock_dir_);
  auto listed = store.list_credentials();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::vector<std::string> key_ids;
  for (const auto& summary : *listed) key_ids.push_back(summary.key_id);
  std::ranges::sort(key_ids);
  std::ranges::sort(expected);
  EXPECT_EQ(key_ids, expected);
  for (const auto& key_id : expected) EXPECT_EQ(store.get_p8_content(key_id), "p8 " + key_id);
  EXPECT_EQ(error_of(store.get_p8_content("proc0-1")), ".p8 key not found for: proc0-1");
}

}  // namespace
}  // namespace tollimerra
