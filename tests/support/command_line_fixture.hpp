#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/notary_standin_fixture.hpp"

namespace tollimerra::testing {

// Whether a child gets the test's D-Bus session (and with it the keychain)
// and display, or runs as on a CI runner that has neither.
enum class Session { None, Keyring };

// The executable as a script runs it: the stand-in chosen through the
// TOLLIMERRA_* variables, the key named by the three key variables (so no
// keychain is needed) and TMPDIR pointed at the fixture's private folder.
class CommandLineStandinTest : public NotaryStandinTest {
 protected:
  void SetUp() override {
    NotaryStandinTest::SetUp();
    key_file_ = work_ / "AuthKey_STANDINKEY.p8";
    std::ofstream(key_file_) << p8_content();
    std::filesystem::permissions(key_file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  [[nodiscard]] EnvironmentChanges environment() const {
    EnvironmentChanges changes = standin().environment();
    changes.emplace_back("TMPDIR", temporary_.path().string());
    changes.emplace_back("TOLLIMERRA_API_KEY", key_file_.string());
    changes.emplace_back("TOLLIMERRA_API_KEY_ID", std::string(key_id));
    changes.emplace_back("TOLLIMERRA_API_ISSUER", std::string(issuer_id));
    return changes;
  }

  // The three variables that name the test key.
  [[nodiscard]] EnvironmentChanges key_environment() const {
    return {{"TOLLIMERRA_API_KEY", key_file_.string()},
            {"TOLLIMERRA_API_KEY_ID", std::string(key_id)},
            {"TOLLIMERRA_API_ISSUER", std::string(issuer_id)}};
  }

  // `tollimerra ARGUMENTS…` with the stand-in's settings and `extra` only
  // (no key unless `extra` names one) and, with Session::None, no D-Bus
  // session and no display, so that any use of the keychain fails.
  [[nodiscard]] ChildResult run_verb(const std::vector<std::string>& arguments, const EnvironmentChanges& extra,
                                     Session session = Session::None, const std::string& input = {}) const {
    std::vector<std::string> command;
    if (session == Session::None) {
      command = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    }
    command.emplace_back(TOLLIMERRA_EXECUTABLE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    EnvironmentChanges environment = standin().environment();
    environment.emplace_back("TMPDIR", temporary_.path().string());
    environment.insert(environment.end(), extra.begin(), extra.end());
    return run_child(command, input, environment);
  }

  // `tollimerra ARGUMENTS…`, as a child that runs on while the test goes on.
  [[nodiscard]] std::unique_ptr<RunningChild> start(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<RunningChild>(command, std::string(), environment());
  }
  [[nodiscard]] ChildResult tollimerra(const std::vector<std::string>& arguments) const {
    return start(arguments)->wait();
  }

  // Polls until `condition` holds; false when it did not within the limit.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::filesystem::path key_file_;
};

}  // namespace tollimerra::testing
