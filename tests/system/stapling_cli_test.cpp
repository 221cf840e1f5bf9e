/*
 * Runs the built executable as a child process and checks its exit status, output and the files it
 * leaves behind. The fixture starts the local service, registers a fresh key with it and prepares
 * a bare environment, and command() turns that into an `env -i` command line used by both call()
 * and the test that kills the process. Tests that run workflows must call activate_key() first,
 * and a ticket has to be registered under an item's record name before stapling can succeed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "services/crypto/crypto.hpp"
#include "support/child_process.hpp"
#include "support/standin.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn hands it on

// The executable without `xcrun` on the PATH: staple, validate_staple and the
// workflows' Staple and Verify steps go through the built-in stapler to the
// stand-in's ticket service; codesign and security are shell scripts.
namespace tollimerra {
namespace {

using test_support::StandinService;
using testing::ChildResult;
using testing::read_file;
using testing::run_child;
using testing::TempDirectory;
using testing::write_file;

constexpr const char* key_id = "STAPLE1234";
constexpr const char* issuer_id = "57246542-96fe-1a63-e053-0824d011072a";
constexpr const char* identity = "Developer ID Application: Example (TEAM123456)";

class StaplingCliTest : public ::testing::Test {
 protected:
  // If an assertion fails here, gtest skips the test body but still runs TearDown, which then does
  // nothing because key_added_ is still false.
  void SetUp() override {
    auto started = StandinService::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    private_key_ = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
    ASSERT_TRUE(service_->register_key(key_id, issuer_id, private_key_));
    // The service's own default script answers "In Progress" before "Accepted". With "Accepted"
    // alone, polling can finish on its first answer.
    ASSERT_TRUE(service_->set_defaults({{"statusScript", {"Accepted"}}}));
    write_file(bin_ / "codesign", "#!/bin/sh\nexit 0\n");
    write_file(bin_ / "security", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin_ / "codesign", std::filesystem::perms::owner_all);
    std::filesystem::permissions(bin_ / "security", std::filesystem::perms::owner_all);
    // Only the fakes and the system's own folders: no xcrun anywhere.
    environment_ = {"PATH=" + bin_.string() + ":/usr/bin:/bin"};
    for (const auto& [name, value] : service_->environment()) environment_.push_back(name + "=" + value);
  }

  void TearDown() override {
    // HOME and the session bus are the caller's own, so a credential stored through them could
    // outlive this test's temporary folder. The fixture's members still exist at this point, which
    // the call needs.
    if (key_added_) {
      ChildResult deleted = call({"delete_credential", Json({{"keyId", key_id}}).dump()});
      EXPECT_EQ(deleted.exit_status, 0) << deleted.standard_error;
    }
  }

  void activate_key() {
    const Json key = {{"p8Content", private_key_}, {"keyId", key_id}, {"issuerId", issuer_id}, {"label", "Staple"}};
    // The "-" argument goes with the JSON on standard input, which keeps the private key out of
    // the child's argument list.
    ChildResult added = call({"add_credential", "-"}, key.dump());
    ASSERT_EQ(added.exit_status, 0) << added.standard_error;
    // Set before activation is tried, so that TearDown deletes the key even when activating it
    // fails.
    key_added_ = true;
    ChildResult activated = call({"set_active_credential", Json({{"keyId", key_id}}).dump()});
    ASSERT_EQ(activated.exit_status, 0) << activated.standard_error;
  }

  void give_ticket(const std::string& name, const std::string& ticket) {
    ASSERT_TRUE(service_->control_json("POST", "/tickets",
                                       {{"records", {{name, {{"ticket", testing::base64_text(ticket)}}}}}}));
  }

  // Builds `env -i NAME=value... executable call arguments...`. The assignments must come before
  // the executable, since env takes the first word without an equals sign as the program to run.
  // Nothing else is inherited, which is what keeps an installed xcrun out of reach.
  std::vector<std::string> command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> line{"env", "-i"};
    line.insert(line.end(), environment_.begin(), environment_.end());
    for (const char* name : {"HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      // An unset variable is left out instead of being passed on as empty.
      if (const char* value = std::getenv(name)) line.push_back(std::string(name) + "=" + value);
    }
    line.push_back(TOLLIMERRA_EXECUTABLE);
    line.push_back("call");
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
  }

  ChildResult call(const std::vector<std::string>& arguments, const std::string& input = {}) const {
    return run_child(command(arguments), input);
  }

  Json workflow(const std::filesystem::path& item, const std::string& preset) {
    const Json arguments = {{"filePath", item.string()}, {"preset", preset}, {"signingIdentity", identity}};
    ChildResult run = call({"run_workflow", arguments.dump()});
    // A workflow with a failed step also exits with 0; the failure shows in the JSON's "success"
    // and "steps".
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // Parsing empty text would throw, so a run that printed nothing is read as an empty object.
    return Json::parse(run.standard_output.empty() ? "{}" : run.standard_output);
  }

  // Turns a step into "Verify completed", or into "Staple failed: <reason>" when its error is not
  // null, so that order, status and reason are compared together.
  static std::vector<std::string> steps_of(const Json& result) {
    std::vector<std::string> steps;
    for (const auto& step : result["steps"]) {
      std::string line = step["step"].get<std::string>() + " " + step["status"].get<std::string>();
      if (!step["error"].is_null()) line += ": " + step["error"].get<std::string>();
      steps.push_back(line);
    }
    return steps;
  }

  // Must stay ahead of bin_, whose initializer uses it. It is also destroyed after service_,
  // because members are destroyed in reverse order.
  TempDirectory work_;
  std::filesystem::path bin_ = work_ / "bin";
  std::unique_ptr<StandinService> service_;
  std::string private_key_;
  std::vector<std::string> environment_;
  bool key_added_ = false;
};

TEST_F(StaplingCliTest, FullPipelineAndRestapleRunToTheEndWithoutXcrun) {
  activate_key();
  const auto executable = testing::build_executable(work_.path(), "binary", testing::MachOArchitecture::Arm64,
                                                    testing::MachOSigning::AdHoc);
  std::filesystem::create_directories(work_ / "Build");
  const auto bundle = testing::build_bundle(work_ / "Build", "My App", executable, testing::PlistFormat::Xml);
  // The name can be worked out before the pipeline runs because the fake codesign changes nothing:
  // the ad hoc signature that the name is taken from is still there when Staple runs.
  const auto name = testing::oracle_record_names("macho", bundle / "Contents" / "MacOS" / "My App").at(0);
  const std::string first = testing::fake_ticket("pipeline");
  give_ticket(name, first);

  const Json full = workflow(bundle, "full");
  EXPECT_EQ(full["success"], true) << full.dump();
  EXPECT_EQ(steps_of(full),
            (std::vector<std::string>{"CodeSign completed", "Notarize completed", "PollUntilDone completed",
                                      "Staple completed", "CreateZip completed", "Verify completed"}));
  EXPECT_EQ(full["output_path"], (work_ / "Build" / "My App-v1.0.zip").string());
  // For a bundle the staple is a file of its own that holds the ticket's bytes and nothing more.
  EXPECT_EQ(read_file(bundle / "Contents" / "CodeResources"), first);

  const std::string second = testing::fake_ticket("restapled");
  // Same record name, new ticket: the restaple must ask the service again and replace the file,
  // not keep the staple it finds.
  give_ticket(name, second);
  const Json restaple = workflow(bundle, "restaple");
  EXPECT_EQ(restaple["success"], true) << restaple.dump();
  EXPECT_EQ(steps_of(restaple), (std::vector<std::string>{"Staple completed", "Verify completed"}));
  EXPECT_EQ(read_file(bundle / "Contents" / "CodeResources"), second);

  // Without a ticket Staple fails with the service's reason and Verify does not run.
  ASSERT_TRUE(service_->control_json("DELETE", "/tickets"));
  const Json refused = workflow(bundle, "restaple");
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(steps_of(refused), std::vector<std::string>{"Staple failed: Stapling failed: no ticket for record " + name +
                                                        ": Record not found"});
}

TEST_F(StaplingCliTest, StapleAndValidateCommandsAnswerAsWithTheTool) {
  const auto image = testing::build_disk_image(work_.path(), "Image");
  give_ticket(testing::oracle_record_names("dmg", image).at(0), testing::fake_ticket("image"));
  const Json path = {{"appPath", image.string()}};

  ChildResult before = call({"validate_staple", path.dump()});
  EXPECT_EQ(before.exit_status, 0) << before.standard_error;
  // A missing staple is an answer, not an error: "false" with exit status 0. staple differs in
  // that it prints "null" on success and exits with 1 on failure, with the reason on standard
  // error.
  EXPECT_EQ(before.standard_output, "false\n");
  ChildResult stapled = call({"staple", path.dump()});
  EXPECT_EQ(stapled.exit_status, 0) << stapled.standard_error;
  EXPECT_EQ(stapled.standard_output, "null\n");
  EXPECT_EQ(call({"validate_staple", path.dump()}).standard_output, "true\n");

  write_file(work_ / "notes.txt", "text");
  ChildResult unsupported = call({"staple", Json({{"appPath", (work_ / "notes.txt").string()}}).dump()});
  EXPECT_EQ(unsupported.exit_status, 1);
  EXPECT_EQ(unsupported.standard_error, "Stapling failed: unsupported file type\n");
  EXPECT_EQ(call({"validate_staple", Json({{"appPath", (work_ / "notes.txt").string()}}).dump()}).standard_output,
            "false\n");
}

// True once the process holds an open file in `folder` that has no name
// (the replacement being written) or a temporary name.
bool writing_replacement(pid_t pid, const std::filesystem::path& folder) {
  // With an error code, a process that has already ended gives an empty listing, and a descriptor
  // closed in the meantime gives an empty target that does not match the folder. An unnamed file
  // appears as a path inside the folder ending in "(deleted)".
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with(folder.string()) &&
        (target.ends_with("(deleted)") || target.find(".tollimerra-") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

TEST_F(StaplingCliTest, AKilledStapleLeavesTheOriginalAndNothingElse) {
  // Large enough that copying it takes a while.
  testing::FixtureBytes partition(96U << 20U);
  // Puts a nonzero byte into each of the 24576 blocks of 4096 bytes that make up the 96 MiB, so no
  // block is entirely zero.
  for (std::size_t index = 0; index < partition.size(); index += 4096) partition[index] = 1;
  const auto image_bytes = testing::disk_image_bytes(partition);
  const auto image = work_ / "Large.dmg";
  write_file(image, std::string(image_bytes.begin(), image_bytes.end()));
  give_ticket(testing::oracle_record_names("dmg", image).at(0), testing::fake_ticket("large"));
  const std::string original_digest = crypto::sha256_hex(read_file(image));

  std::vector<std::string> line = command({"staple", Json({{"appPath", image.string()}}).dump()});
  std::vector<char*> arguments;
  // These pointers refer to the strings in `line`, which must stay unchanged until the process has
  // been spawned. The list has to end with a null pointer.
  for (auto& argument : line) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t pid = 0;
  // Spawned directly because the process id is needed while the command is still running. The
  // environment handed over here is dropped again by `env -i`.
  ASSERT_EQ(::posix_spawnp(&pid, "env", nullptr, nullptr, arguments.data(), environ), 0);
  // env replaces itself with the executable, so the process keeps this id.
  bool caught = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!caught && std::chrono::steady_clock::now() < give_up) {
    caught = writing_replacement(pid, work_.path());
    // A child that ended by itself is reaped here and `caught` stays false, so the kill below
    // cannot hit a process id that is no longer ours.
    if (!caught && ::waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (caught) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(caught) << "the staple ended before it could be interrupted";
  EXPECT_EQ(crypto::sha256_hex(read_file(image)), original_digest);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted; uppercase "L" comes before lowercase
  // "b". "bin" is the fixture's folder of fakes, so a leftover replacement would show up as a
  // third name.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Large.dmg", "bin"}));
}

}  // namespace
}  // namespace tollimerra
