#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/loopback_timestamp_authority.hpp"
#include "support/signing_chain.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/temp_directory.hpp"

// `tollimerra sign` and `tollimerra verify` as a CI job runs them: the
// identity from the TOLLIMERRA_SIGN_P12 variables, a loopback timestamp
// authority answering with `openssl ts -reply`, universal executables made
// by clang, ld64.lld and llvm-lipo. What the signer writes is read by the
// macholib/hashlib oracle, `openssl cms -verify` and `openssl ts -verify`
// before our own verifier is asked.
namespace tollimerra::testing {
namespace {

using ::testing::HasSubstr;

const SigningChain& chain() {
  static const SigningChain made;
  return made;
}

std::string hex_bytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoul(hex.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

const std::string entitlements_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>com.apple.security.cs.allow-jit</key><true/>\n"
    "</dict></plist>\n";

constexpr const char* timestamp_variable = "TOLLIMERRA_TIMESTAMP_URL";

class SignVerifyCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universal_ = build_universal(
        folder_.path(), "tool",
        {build_executable(folder_.path(), "tool-intel", MachOArchitecture::X86_64, MachOSigning::Unsigned),
         build_executable(folder_.path(), "tool-apple", MachOArchitecture::Arm64, MachOSigning::AdHoc)});
    write_file(folder_ / "entitlements.plist", entitlements_text);
  }

  ChildResult tollimerra(const std::vector<std::string>& arguments, EnvironmentChanges environment = {}) {
    std::vector<std::string> command{TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    environment.emplace_back("TOLLIMERRA_SIGN_P12", chain().path("application.p12").string());
    environment.emplace_back("TOLLIMERRA_SIGN_P12_PASSWORD", "secret");
    if (std::ranges::none_of(environment, [](const auto& variable) { return variable.first == timestamp_variable; })) {
      environment.emplace_back(timestamp_variable, timestamps_.url());
    }
    return run_child(command, {}, environment);
  }

  ChildResult verify(const std::filesystem::path& path) {
    return tollimerra({"verify", path.string(), "--json"}, {{"TOLLIMERRA_SIGN_TRUST", chain().path("root.pem")}});
  }

  TempDirectory folder_;
  LoopbackTimestampAuthority timestamps_{chain().path("")};
  std::filesystem::path universal_;
};

TEST_F(SignVerifyCliTest, AUniversalExecutablePassesEveryOutsideCheckAndOurOwnVerification) {
  // --timestamp-url stands before the variable, which names a closed port.
  const ChildResult signed_file =
      tollimerra({"sign", universal_.string(), "--entitlements", folder_.file("entitlements.plist"), "--timestamp-url",
                  timestamps_.url(), "--json"},
                 {{timestamp_variable, "http://127.0.0.1:9/ts"}});
  ASSERT_EQ(signed_file.exit_status, 0) << signed_file.standard_error;
  const Json answer = Json::parse(signed_file.standard_output);
  EXPECT_EQ(answer["identifier"], "tool");
  EXPECT_EQ(answer["teamId"], chain().team_id());
  EXPECT_EQ(answer["sha1"], chain().sha1_of("application.pem"));
  EXPECT_EQ(answer["warnings"], Json::array());
  // One secure timestamp for each architecture's signature.
  EXPECT_EQ(timestamps_.requests().size(), 2U);

  const Json slices = Json::parse(run_tool(
      "/usr/bin/python3", {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/macho_signature.py", universal_}));
  ASSERT_EQ(slices.size(), 2U);
  for (const Json& slice : slices) {
    SCOPED_TRACE(slice["architecture"].get<std::string>());
    EXPECT_EQ(slice["identifier"], "tool");
    EXPECT_EQ(slice["team"], chain().team_id());
    EXPECT_EQ(slice["flags"], 0x10000) << "the hardened runtime, nothing else";
    write_file(folder_ / "directory.bin", hex_bytes(slice["code_directory"].get<std::string>()));
    write_file(folder_ / "signature.cms", hex_bytes(slice["cms"].get<std::string>()));
    run_tool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", folder_.file("signature.cms"),
                         "-content", folder_.file("directory.bin"), "-CAfile", chain().path("root.pem"), "-purpose",
                         "any", "-ignore_critical", "-out", folder_.file("verified.bin")});
    const Json facts = Json::parse(run_tool(
        "/usr/bin/python3", {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/cms_signature.py",
                             folder_.file("signature.cms"), folder_.file("directory.bin"), folder_.file("token.der")}));
    run_tool("openssl", {"ts", "-verify", "-digest", facts["signature_sha256"].get<std::string>(), "-in",
                         folder_.file("token.der"), "-token_in", "-CAfile", chain().path("root.pem"), "-untrusted",
                         chain().path("tsa.pem")});
  }

  const ChildResult verified = verify(universal_);
  ASSERT_EQ(verified.exit_status, 0) << verified.standard_output << verified.standard_error;
  const Json report = Json::parse(verified.standard_output);
  EXPECT_EQ(report["valid"], true) << report.dump();
  EXPECT_EQ(report["identifier"], "tool");
  EXPECT_EQ(report["teamId"], chain().team_id());
  EXPECT_EQ(report["runtime"], true);
  EXPECT_TRUE(report["timestamp"].is_string()) << report.dump();
  EXPECT_EQ(report["authorities"], Json::array({chain().subject_common_name("application.pem"),
                                                "Developer ID Certification Authority", "Test Root CA"}));

  // Without the test's root the chain reaches nothing trusted.
  const ChildResult untrusted = tollimerra({"verify", universal_.string()});
  EXPECT_EQ(untrusted.exit_status, 1) << untrusted.standard_output;
  EXPECT_THAT(untrusted.standard_output, HasSubstr("not valid: "));

  // The last byte before the first architecture's signature changed: the
  // last page's hash no longer matches. The 32-bit universal header that
  // llvm-lipo writes gives the architecture's offset at byte 16.
  std::string bytes = read_file(universal_);
  std::size_t slice_offset = 0;
  for (std::size_t index = 16; index < 20; ++index) {
    slice_offset = (slice_offset << 8U) | static_cast<unsigned char>(bytes[index]);
  }
  bytes[slice_offset + slices.front()["dataoff"].get<std::size_t>() - 1] ^= 0x01;
  write_file(folder_ / "damaged", bytes);
  const ChildResult damaged = verify(folder_ / "damaged");
  EXPECT_EQ(damaged.exit_status, 1) << damaged.standard_output;
  EXPECT_EQ(Json::parse(damaged.standard_output)["valid"], false);
}

// A signing that cannot finish leaves the file as it was and says why; no
// signature is ever written without its secure timestamp.
TEST_F(SignVerifyCliTest, FailuresLeaveTheFileAsItWasAndSayWhy) {
  write_file(folder_ / "debuggable.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
             "<key>com.apple.security.get-task-allow</key><true/>\n</dict></plist>\n");
  struct Case {
    std::string name;
    TimestampFault fault;
    std::vector<std::string> options;
    std::string text;
  };
  const std::string original = read_file(universal_);
  for (const auto& test : std::vector<Case>{
           {"a timestamp authority that fails", TimestampFault::ServerError, {}, "secure timestamp failed"},
           {"a refused timestamp", TimestampFault::Rejection, {}, "secure timestamp failed"},
           {"entitlements the notary service rejects",
            TimestampFault::None,
            {"--entitlements", folder_.file("debuggable.plist")},
            "get-task-allow"},
           {"an identity that is not there", TimestampFault::None, {"--identity", "Nobody"}, "Nobody"},
       }) {
    SCOPED_TRACE(test.name);
    timestamps_.set_fault(test.fault);
    std::vector<std::string> arguments{"sign", universal_.string()};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const ChildResult refused = tollimerra(arguments);
    EXPECT_EQ(refused.exit_status, 1) << refused.standard_output;
    EXPECT_THAT(refused.standard_error, HasSubstr("Code signing failed: "));
    EXPECT_THAT(refused.standard_error, HasSubstr(test.text));
    EXPECT_EQ(read_file(universal_), original);
  }
}

// The codesign command takes the built-in signer where the system has no
// codesign, and says so in code_signing_support.
TEST_F(SignVerifyCliTest, TheCodesignCommandSignsWithTheBuiltInSigner) {
  const ChildResult support = tollimerra({"call", "code_signing_support"});
  ASSERT_EQ(support.exit_status, 0) << support.standard_error;
  EXPECT_EQ(Json::parse(support.standard_output), Json({{"available", true}, {"reason", nullptr}}));

  const Json arguments = {{"appPath", universal_.string()}, {"identity", chain().sha1_of("application.pem")}};
  const ChildResult signed_file = tollimerra({"call", "codesign", arguments.dump()});
  ASSERT_EQ(signed_file.exit_status, 0) << signed_file.standard_error;
  const ChildResult verified = tollimerra({"call", "verify_signature", Json({{"appPath", universal_.string()}}).dump()},
                                          {{"TOLLIMERRA_SIGN_TRUST", chain().path("root.pem")}});
  ASSERT_EQ(verified.exit_status, 0) << verified.standard_error;
  EXPECT_EQ(Json::parse(verified.standard_output)["valid"], true) << verified.standard_output;
}

}  // namespace
}  // namespace tollimerra::testing
