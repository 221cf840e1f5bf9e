#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/standin.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"
#include "support/text_lines.hpp"

// The executable end to end: `tollimerra call` against the stand-in service,
// the real keychain of the test session, and shell scripts standing in for
// codesign, xcrun and security first on the PATH.
namespace tollimerra {
namespace {

using test_support::StandinService;
using testing::ChildResult;
using testing::lines_of;
using testing::read_file;
using testing::run_child;
using testing::TempDirectory;
using testing::write_file;

constexpr const char* key_id = "CLIWF12345";
constexpr const char* issuer_id = "57246542-96fe-1a63-e053-0824d011072a";
// Embedded in double quotes in the fake `security` output and in single quotes in the script that
// prints it, so it must contain neither kind of quote.
constexpr const char* identity = "Developer ID Application: Example (TEAM123456)";

// A tool that writes its name and arguments, each in brackets, as one line
// of the log, then runs `then` (shell) and exits 0.
void write_fake_tool(const std::filesystem::path& path, const std::filesystem::path& log, const std::string& then) {
  // Only the braces are redirected to the log; `then` runs after them, so what it prints reaches
  // the calling program as the tool's own output.
  write_file(path,
             "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '" +
                 log.string() + "'\n" + then + "\n");
  ::chmod(path.c_str(), 0700);
}

// The text is an argument to '%s', not the format, so percent signs and backslashes in it come out
// unchanged. A single quote would end the shell string early, and no newline is added.
std::string printing(const std::string& output) { return "printf '%s' '" + output + "'"; }

class WorkflowCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = StandinService::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    const std::string private_key = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
    ASSERT_TRUE(service_->register_key(key_id, issuer_id, private_key));
    // Accepted at the first request, so no real 15-second pause comes up.
    ASSERT_TRUE(service_->set_defaults({{"statusScript", {"Accepted"}}}));

    write_fake_tool(bin_ / "codesign", log_, "");
    write_fake_tool(bin_ / "xcrun", log_, "");
    // One numbered line in the listing's form, with the name between double quotes;
    // list_signing_identities must answer with that name alone.
    write_fake_tool(bin_ / "security", log_,
                    printing(std::string("  1) 0A1B2C3D4E \"") + identity + "\"\n     1 valid identities found\n"));
    // `env` takes its NAME=value assignments before the command, so call() can append the program
    // to a copy of this list. With bin_ leading the PATH the scripts are found before real tools
    // of the same name. The list must be complete before the first call() below.
    environment_ = {"env", "PATH=" + bin_.string() + ":" + std::getenv("PATH")};
    for (const auto& [name, value] : service_->environment()) environment_.push_back(name + "=" + value);

    const Json key = {{"p8Content", private_key}, {"keyId", key_id}, {"issuerId", issuer_id}, {"label", "CLI"}};
    // Here the argument is "-" and the JSON goes in as the child's input; the other calls pass
    // their JSON as an argument.
    ChildResult added = call({"add_credential", "-"}, key.dump());
    ASSERT_EQ(added.exit_status, 0) << added.standard_error;
    ChildResult activated = call({"set_active_credential", Json({{"keyId", key_id}}).dump()});
    ASSERT_EQ(activated.exit_status, 0) << activated.standard_error;
  }
  void TearDown() override {
    // The keychain is shared with the other tests of the session.
    ChildResult deleted = call({"delete_credential", Json({{"keyId", key_id}}).dump()});
    EXPECT_EQ(deleted.exit_status, 0) << deleted.standard_error;
  }

  // A bundle whose Info.plist gives `version`.
  std::filesystem::path make_bundle(const std::string& version) {
    // The space in the name is deliberate test material: a path split on its way to a tool would
    // show in the log as two bracketed arguments instead of one.
    const auto bundle = work_ / "Build" / "My App.app";
    write_file(bundle / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleShortVersionString</key><string>" +
                   version + "</string></dict></plist>\n");
    write_file(bundle / "Contents" / "MacOS" / "My App", "#!/bin/sh\necho hello\n");
    return bundle;
  }

  // Runs the "full" preset and checks what every successful run answers:
  // all six steps completed, the stand-in's submission uploaded intact and
  // reported, and the distribution archive beside the bundle.
  void run_full(const std::filesystem::path& bundle, const std::filesystem::path& archive) {
    const Json arguments = {{"filePath", bundle.string()}, {"preset", "full"}, {"signingIdentity", identity}};
    ChildResult run = call({"run_workflow", arguments.dump()});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const Json result = Json::parse(run.standard_output);

    auto listed = service_->control_json("GET", "/submissions");
    ASSERT_TRUE(listed) << listed.error();
    // SetUp starts a new service for each test, so exactly one submission can be expected, and
    // entry 0 is safe to read afterwards.
    ASSERT_EQ((*listed)["submissions"].size(), 1U);
    EXPECT_EQ((*listed)["submissions"][0]["upload"]["matchesDeclaredSha256"], true);

    EXPECT_EQ(result["success"], true) << run.standard_output;
    std::vector<std::string> steps;
    for (const auto& step : result["steps"]) {
      steps.push_back(step["step"].get<std::string>() + " " + step["status"].get<std::string>());
      EXPECT_TRUE(step["error"].is_null()) << step.dump();
      EXPECT_LE(step["duration_ms"].get<std::uint64_t>(), result["total_duration_ms"].get<std::uint64_t>());
    }
    // Compared as a whole list, so a missing, extra or reordered step fails as well as one with
    // another status.
    EXPECT_EQ(steps, (std::vector<std::string>{"CodeSign completed", "Notarize completed", "PollUntilDone completed",
                                               "Staple completed", "CreateZip completed", "Verify completed"}));
    EXPECT_EQ(result["submission_id"], (*listed)["submissions"][0]["id"]);
    EXPECT_EQ(result["output_path"], archive.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(archive));
  }

  ChildResult call(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::vector<std::string> command = environment_;
    command.push_back(TOLLIMERRA_EXECUTABLE);
    command.push_back("call");
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_child(command, input);
  }

  // Declared first because bin_ and log_ are initialised from it; members are destroyed in
  // reverse, so the folder also outlasts service_.
  TempDirectory work_;
  std::filesystem::path bin_ = work_ / "bin";
  std::filesystem::path log_ = work_ / "tools.log";
  std::unique_ptr<StandinService> service_;
  std::vector<std::string> environment_;
};

// Without ditto and plutil on the PATH the built-in archiver and property
// list reader stand in for them.
TEST_F(WorkflowCliTest, FullWorkflowThroughTheExecutable) {
  const auto bundle = make_bundle("2.0");
  ChildResult identities = call({"list_signing_identities"});
  ASSERT_EQ(identities.exit_status, 0) << identities.standard_error;
  EXPECT_EQ(identities.standard_output, Json::array({identity}).dump() + "\n");

  // The archive's name comes from the bundle's name and the plist version: "My App" and 2.0 give
  // "My App-v2.0.zip".
  run_full(bundle, work_ / "Build" / "My App-v2.0.zip");

  const std::string path = bundle.string();
  EXPECT_EQ(lines_of(read_file(log_)),
            (std::vector<std::string>{"security [find-identity] [-v] [-p] [codesigning]",
                                      "codesign [--deep] [--force] [--options] [runtime] [--sign] [" +
                                          std::string(identity) + "] [--timestamp] [" + path + "]",
                                      "xcrun [stapler] [staple] [" + path + "]",
                                      "xcrun [stapler] [validate] [" + path + "]"}));
}

TEST_F(WorkflowCliTest, DittoAndPlutilOnThePathAreRunWithTheirCommandLines) {
  // The loop leaves the last argument, the destination, in `last`; the quotes around it keep a
  // path with a space in one piece.
  write_fake_tool(bin_ / "ditto", log_, "for a; do last=$a; done; printf 'PK fake archive' > \"$last\"");
  // Answers 3.1 with a newline while the plist holds other text, so an archive named "-v3.1.zip"
  // shows that the tool's answer was used and its newline dropped.
  write_fake_tool(bin_ / "plutil", log_, printing("3.1\n"));
  const auto bundle = make_bundle("ignored when plutil answers");
  const auto archive = work_ / "Build" / "My App-v3.1.zip";

  run_full(bundle, archive);

  const std::string path = bundle.string();
  const auto lines = lines_of(read_file(log_));
  ASSERT_EQ(lines.size(), 6U) << read_file(log_);
  EXPECT_TRUE(lines[0].starts_with("codesign ")) << lines[0];
  // The temporary archive for the upload, named after the bundle, this run's
  // process and the time.
  const std::string temporary_prefix = "ditto [-c] [-k] [--keepParent] [" + path + "] [";
  EXPECT_TRUE(lines[1].starts_with(temporary_prefix) && lines[1].ends_with(".zip]")) << lines[1];
  // Cuts the path out of the brackets: the prefix already includes the opening one, and the extra
  // 1 drops the closing one.
  const std::filesystem::path temporary =
      lines[1].substr(temporary_prefix.size(), lines[1].size() - temporary_prefix.size() - 1);
  EXPECT_TRUE(temporary.filename().string().starts_with("My App-")) << temporary;
  // The fake `ditto` did create this file, so its absence means it was deleted.
  EXPECT_FALSE(std::filesystem::exists(temporary)) << "removed after the upload";
  EXPECT_EQ(lines[2], "xcrun [stapler] [staple] [" + path + "]");
  EXPECT_EQ(lines[3],
            "plutil [-extract] [CFBundleShortVersionString] [raw] [-o] [-] [" + path + "/Contents/Info.plist]");
  // The same options as for the upload, but run after stapling, so this archive is made from the
  // stapled bundle.
  EXPECT_EQ(lines[4], "ditto [-c] [-k] [--keepParent] [" + path + "] [" + archive.string() + "]");
  EXPECT_EQ(lines[5], "xcrun [stapler] [validate] [" + path + "]");
  EXPECT_EQ(testing::read_file(archive), "PK fake archive");
}

}  // namespace
}  // namespace tollimerra
