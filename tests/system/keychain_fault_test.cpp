#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

// The keychain daemon dies (SIGKILL, as in a crash) in the middle of adding
// a key, at each point between the add's keychain calls in turn. Once the
// user has the keychain unlocked again, the store is consistent: every key
// listed has its private key, the key being added is listed with its
// private key or not at all, and the key stored before is untouched.
//
// Each point runs in a D-Bus session and keyring of its own (a nested
// scripts/with-keyring.sh), so the suite's own daemon never dies. Killed,
// the daemon is started again by D-Bus on the next call, locked, as on a
// desktop; no display is offered, so it cannot prompt.
namespace tollimerra::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

constexpr const char* scenario = R"script(
worker=$1 locks=$2 calls=$3
owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '/uint32/ {print $2}'
}
"$worker" "$locks" churn KEPT 1 || exit 90
added=$(timeout 60 "$worker" "$locks" add-killing-keyring ADDED "$calls" "$(owner)" 2>/dev/null)
echo "add-status=$?"
echo "killed=${added:-no}"
# The user unlocks the keychain again.
printf 'tollimerra-tests' | gnome-keyring-daemon --replace --unlock --components=secrets --daemonize >/dev/null
for _ in $(seq 1 100); do
  secret-tool lookup service tollimerra account credentials-meta >/dev/null 2>&1 && break
  sleep 0.1
done
echo "list=$("$worker" "$locks" list)"
for key in KEPT-0 ADDED; do echo "$key=$(secret-tool lookup service tollimerra account "credential-p8:$key" 2>/dev/null)"; done
)script";

// The "name=value" lines of the scenario's output.
std::map<std::string, std::string> values_of(const std::string& output) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines_of(output)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::vector<std::string> listed_keys(const std::string& list_json) {
  std::vector<std::string> keys;
  for (const auto& entry : Json::parse(list_json)) keys.push_back(entry.at("key_id").get<std::string>());
  return keys;
}

TEST(KeychainFaultTest, DaemonKilledDuringAnAddLeavesTheStoreConsistent) {
  const std::string with_keyring = std::string(TOLLIMERRA_SOURCE_DIR) + "/scripts/with-keyring.sh";
  bool add_outlived_the_daemon = false;
  // Calls are counted until the add ends before the daemon is killed.
  constexpr int more_calls_than_an_add_makes = 20;
  for (int calls = 1; calls <= more_calls_than_an_add_makes; ++calls) {
    SCOPED_TRACE("daemon killed after call " + std::to_string(calls));
    const TempDirectory locks;
    std::filesystem::permissions(locks.path(), std::filesystem::perms::owner_all);
    const ChildResult result = run_child({"env", "-u", "TOLLIMERRA_KEYRING_SESSION", "-u", "DISPLAY", "-u",
                                          "WAYLAND_DISPLAY", with_keyring, "bash", "-c", scenario, "bash",
                                          TOLLIMERRA_CREDENTIAL_WORKER, locks.path().string(), std::to_string(calls)});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    auto values = values_of(result.standard_output);
    ASSERT_TRUE(values.contains("list")) << result.standard_output << result.standard_error;
    const std::vector<std::string> keys = listed_keys(values["list"]);
    EXPECT_THAT(keys, Contains("KEPT-0"));
    EXPECT_EQ(values["KEPT-0"], "p8 KEPT-0");
    const bool added_listed = std::ranges::find(keys, "ADDED") != keys.end();
    if (added_listed) {
      EXPECT_EQ(values["ADDED"], "p8 ADDED");
    }

    if (values["killed"] == "no") {
      // The add ended before the count was reached: it succeeded whole.
      EXPECT_EQ(values["add-status"], "0");
      EXPECT_THAT(keys, ElementsAre("KEPT-0", "ADDED"));
      add_outlived_the_daemon = true;
      break;
    }
    EXPECT_EQ(values["killed"], "killed");
  }
  EXPECT_TRUE(add_outlived_the_daemon) << "the add never ended within the calls counted";
}

}  // namespace
}  // namespace tollimerra::testing
