#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_services.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/archiver.hpp"
#include "support/secret_store.memory.hpp"
#include "support/standin.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::testing {

// One stand-in service for the whole suite, reset before every case, and a
// core context aimed at it: an active P-256 key in a keychain held in memory
// (registered with the stand-in, which verifies every token), and a private
// temporary folder for packaging that must be empty again after every case.
class NotaryStandinTest : public ::testing::Test {
 public:
  [[nodiscard]] static const test_support::StandinService& standin() { return *standin_; }
  // What the stand-in recorded, all or for one route; fails the test when
  // the control API does not answer.
  [[nodiscard]] static Json recorded(std::string_view route = {});
  [[nodiscard]] static Json submission(const std::string& id);
  static void script(const Json& entry);

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The context the window and the command line would build, with the
  // stand-in's endpoints, the private temporary folder and time-outs long
  // enough for a loaded machine. Tests change a copy where they need to.
  [[nodiscard]] CommandServices context() const;
  // Runs a command through a registry over `make_command_table(context)`.
  // A usage failure (not a command failure) comes back as a text that names
  // itself, so that it can never equal an expected command text.
  [[nodiscard]] static Result<Json> call_with(const CommandServices& context, std::string_view command,
                                              const Json& arguments = Json::object());
  [[nodiscard]] Result<Json> call(std::string_view command, const Json& arguments = Json::object()) const {
    return call_with(context(), command, arguments);
  }

  // Names of whatever is left in the private temporary folder.
  [[nodiscard]] std::vector<std::string> temporary_leftovers() const;

  // An application bundle in the work folder: an executable (mode 755) with
  // `payload_bytes` of incompressible content, an Info.plist and a resource
  // (mode 644), and Frameworks/Current, a symbolic link to "Versions/A".
  [[nodiscard]] std::filesystem::path make_bundle(const std::string& name, std::size_t payload_bytes = 4096) const;
  // A file in the work folder filled with `size` pseudo-random bytes.
  [[nodiscard]] std::filesystem::path make_file(const std::string& name, std::size_t size) const;

  static constexpr std::string_view key_id = "STANDINKEY";
  static constexpr std::string_view issuer_id = "57246542-96fe-1a63-e053-0824d011072a";
  [[nodiscard]] static const std::string& p8_content() { return p8_content_; }

  TempDirectory temporary_;
  TempDirectory work_;
  TempDirectory locks_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<CredentialStore> credentials_;

 private:
  static inline std::unique_ptr<test_support::StandinService> standin_;
  static inline std::string p8_content_;
};

// The platform's archiver, watched: it counts its calls and hands each
// finished archive to `after` (to keep a copy, or to meddle with it).
class WatchedArchiver final : public Archiver {
 public:
  explicit WatchedArchiver(std::function<void(const std::filesystem::path&)> after = {});
  Status create_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                    ZipDestination kind) override;
  std::atomic<int> calls{0};

 private:
  std::unique_ptr<Archiver> archiver_;
  std::function<void(const std::filesystem::path&)> after_;
};

// Runs `action` on a thread of its own as soon as the stand-in has recorded
// a request on `route`, while the command that sent it is still waiting for
// the answer (the test scripts a delay for that). `wait` joins the thread and
// tells whether the action ran.
class WhenRequestArrives {
 public:
  WhenRequestArrives(const test_support::StandinService& standin, std::string route, std::function<void()> action);
  [[nodiscard]] bool wait();

 private:
  std::atomic<bool> acted_{false};
  std::jthread thread_;
};

// The values of the request headers named `name` (compared without case),
// in the order they were sent, and all header names in that order.
[[nodiscard]] std::vector<std::string> header_values(const Json& request, std::string_view name);
[[nodiscard]] std::vector<std::string> header_names(const Json& request);

// The requests among `requests` that concern one submission.
[[nodiscard]] std::vector<Json> for_submission(const Json& requests, const std::string& id);

// A command failure's text; an empty text (which no case expects) and a
// test failure when the command unexpectedly succeeded.
[[nodiscard]] std::string failure_text(const Result<Json>& outcome);

// sha256sum's digest of a file, hex.
[[nodiscard]] std::string sha256sum(const std::filesystem::path& file);

}  // namespace tollimerra::testing
