/*
 * Runs the tollimerra executable as a child process and compares its exit codes and output with a
 * signing chain made once for the whole run. The tests import .p12 files, list and remove the
 * identities, and look into the keyring with secret-tool to see what was really stored. The
 * fixture empties the program's keyring entries before and after each test, so a test sees only
 * what it imported. What the program prints through the fixture's two runners is collected, and
 * the longer tests search it at the end for key material.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/signing_chain.hpp"
#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

// Developer ID identities through the executable, as a user or a CI job runs
// it: the session's real keychain (gnome-keyring in the tests' private
// D-Bus session), checked with secret-tool and the openssl command line,
// and the identity that the TOLLIMERRA_SIGN_P12 variables give.
namespace tollimerra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Made on first use and then shared by all tests, so no test may change the files in it.
const SigningChain& chain() {
  static const SigningChain made;
  return made;
}

// tolower is undefined for negative values, which a plain char can hold; hence the cast.
std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Runs a program on a pseudo-terminal of its own, answers its password
// prompt with the first line of standard input once the prompt shows, and
// prints everything the terminal showed.
constexpr const char* on_terminal = R"(
import os, pty, select, sys, time
password = sys.stdin.buffer.readline()
pid, terminal = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
shown = b""
def read_until(marker):
    global shown
    deadline = time.time() + 30
    while (marker is None or marker not in shown) and time.time() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            return
        if not chunk:
            return
        shown += chunk
read_until(b"Password for ")
os.write(terminal, password)
read_until(None)
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
)";

class SigningIdentitiesCliTest : public ::testing::Test {
 protected:
  // Cleared before as well as after, since a run that was cut short can leave entries behind, and
  // the listing tests expect an exact set.
  void SetUp() override { clear_keychain(); }
  void TearDown() override { clear_keychain(); }

  // secret-tool answers 1 when there was nothing to clear.
  static void clear_keychain() { (void)run_child({"secret-tool", "clear", "service", "tollimerra"}); }

  // Adds both output streams to shown_, where the later checks for passwords and keys look.
  // Commands started with run_child directly are not recorded, so what secret-tool prints stays
  // out of those checks.
  ChildResult tollimerra(const std::vector<std::string>& arguments, const std::string& input = {},
                         const EnvironmentChanges& environment = {}) {
    std::vector<std::string> command{TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildResult result = run_child(command, input, environment);
    shown_ += result.standard_output + result.standard_error;
    return result;
  }

  // The same without a session bus, as on a CI runner.
  ChildResult without_keychain(const std::vector<std::string>& arguments, const EnvironmentChanges& environment) {
    // Dropping the bus address alone would not be enough: D-Bus libraries can also find a session
    // bus through XDG_RUNTIME_DIR or start one through DISPLAY. The runtime folder is therefore a
    // temporary one without a bus socket.
    std::vector<std::string> command{"env",
                                     "-u",
                                     "DBUS_SESSION_BUS_ADDRESS",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "XDG_RUNTIME_DIR=" + runtime_.path().string(),
                                     TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildResult result = run_child(command, {}, environment);
    shown_ += result.standard_output + result.standard_error;
    return result;
  }

  // The expected row of the plain listing: SHA-1, kind, expiry and common name, split by tabs. The
  // values come from the chain, not from the program.
  static std::string line_of(const std::string& leaf, const std::string& kind) {
    return chain().sha1_of(leaf) + "\t" + kind + "\t" + chain().not_after(leaf) + "\t" +
           chain().subject_common_name(leaf);
  }
  static Json summary_json(const std::string& leaf, const std::string& kind) {
    return Json{{"identity", chain().subject_common_name(leaf)},
                {"kind", kind},
                {"teamId", chain().team_id()},
                {"sha1", chain().sha1_of(leaf)},
                {"notAfter", chain().not_after(leaf)}};
  }

  // No line of any private key of the chain in anything the program showed.
  void expect_no_key_text() const {
    for (const char* key : {"application.key", "installer.key", "application-ec.key"}) {
      // The delimiter lines are skipped, as the last check covers them. The rest is base64 text;
      // an empty line would be found in any output and fail the check, so lines_of must give none
      // for these files.
      for (const std::string& line : lines_of(read_file(chain().path(key)))) {
        if (line.starts_with("-----")) continue;
        EXPECT_THAT(shown_, Not(HasSubstr(line)));
      }
    }
    EXPECT_THAT(shown_, Not(HasSubstr("PRIVATE KEY")));
  }

  TempDirectory runtime_;
  std::string shown_;
};

TEST_F(SigningIdentitiesCliTest, ImportListAndRemoveKeepTheKeyInTheKeyringOnly) {
  const std::string application_sha1 = chain().sha1_of("application.pem");
  const std::string installer_sha1 = chain().sha1_of("installer.pem");

  // The password on standard input, then in the variable.
  ChildResult imported =
      tollimerra({"identities", "import", chain().path("application-legacy.p12").string()}, "secret\n");
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;
  EXPECT_EQ(imported.standard_output,
            "imported: " + application_sha1 + "\t" + chain().subject_common_name("application.pem") + "\n");
  imported = tollimerra({"identities", "import", chain().path("installer.p12").string()}, {},
                        {{"TOLLIMERRA_SIGN_P12_PASSWORD", "secret"}});
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;

  // A refused import must leave the keyring as it was: the listing below still expects the two
  // earlier imports and nothing more.
  const ChildResult refused =
      tollimerra({"identities", "import", chain().path("application.p12").string()}, "Not-The-Pa55word\n");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.standard_output, "");
  EXPECT_EQ(refused.standard_error, "The password does not open this .p12 file\n");
  EXPECT_THAT(shown_, Not(HasSubstr("Not-The-Pa55word")));

  const ChildResult listed = tollimerra({"identities", "list"});
  ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_THAT(lines_of(listed.standard_output),
              ElementsAre(line_of("application.pem", "application"), line_of("installer.pem", "installer")));
  const ChildResult as_json = tollimerra({"identities", "list", "--json"});
  ASSERT_EQ(as_json.exit_status, 0) << as_json.standard_error;
  // The identities command wraps the array in an object, while the same data through `call` below
  // is the bare array.
  EXPECT_EQ(Json::parse(as_json.standard_output),
            (Json{{"identities", Json::array({summary_json("application.pem", "application"),
                                              summary_json("installer.pem", "installer")})}}));
  const ChildResult called = tollimerra({"call", "signing_identities"});
  ASSERT_EQ(called.exit_status, 0) << called.standard_error;
  EXPECT_EQ(Json::parse(called.standard_output),
            Json::array({summary_json("application.pem", "application"), summary_json("installer.pem", "installer")}));
  // This system has no `security`: the imported Application identities
  // stand in for what it would list.
  const ChildResult names = tollimerra({"call", "list_signing_identities"});
  ASSERT_EQ(names.exit_status, 0) << names.standard_error;
  // Names only, and only Application identities, so the installer imported above must be missing.
  EXPECT_EQ(Json::parse(names.standard_output), Json::array({chain().subject_common_name("application.pem")}));

  // The keyring holds the key and its chain under the identity's SHA-1, as
  // secret-tool finds them; the key is the certificate's.
  const ChildResult item =
      run_child({"secret-tool", "lookup", "service", "tollimerra", "account", "signing-identity:" + application_sha1});
  // Fetched with run_child and not the fixture's runner, as the item holds the private key, which
  // must not get into shown_.
  ASSERT_EQ(item.exit_status, 0) << item.standard_error;
  TempDirectory scratch;
  write_file(scratch / "item.pem", item.standard_output);
  // Comparing public keys proves that the private key belongs to the certificate without showing
  // it. pkey and x509 each pick their own part out of the one PEM text.
  EXPECT_EQ(run_tool("openssl", {"pkey", "-in", scratch.file("item.pem"), "-pubout"}),
            run_tool("openssl", {"x509", "-in", chain().path("application.pem").string(), "-noout", "-pubkey"}));
  // x509 reads the first certificate in the text, so this also fixes the order: the leaf comes
  // before the rest of its chain.
  EXPECT_EQ(run_tool("openssl", {"x509", "-in", scratch.file("item.pem"), "-noout", "-fingerprint", "-sha1"}),
            run_tool("openssl",
                     {"x509", "-in", chain().path("application.pem").string(), "-noout", "-fingerprint", "-sha1"}));
  const ChildResult list_item =
      run_child({"secret-tool", "lookup", "service", "tollimerra", "account", "signing-identities"});
  ASSERT_EQ(list_item.exit_status, 0);
  // The account signing-identities is an item apart from the ones with keys and must hold no key.
  EXPECT_THAT(list_item.standard_output, Not(HasSubstr("PRIVATE KEY")));

  // Removed by its SHA-1 in lower case; a second removal finds nothing.
  const ChildResult removed = tollimerra({"identities", "remove", lower_case(application_sha1)});
  ASSERT_EQ(removed.exit_status, 0) << removed.standard_error;
  // The confirmation repeats the argument as given, in lower case, not the stored form.
  EXPECT_EQ(removed.standard_output, "removed: " + lower_case(application_sha1) + "\n");
  EXPECT_NE(
      run_child({"secret-tool", "lookup", "service", "tollimerra", "account", "signing-identity:" + application_sha1})
          .exit_status,
      0);
  const ChildResult again = tollimerra({"identities", "remove", application_sha1});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.standard_error, "No signing identity with the SHA-1 " + application_sha1 + " is in the keychain\n");
  // The other way to delete, with the SHA-1 in a JSON argument; it has no result to return, so it
  // prints null.
  const ChildResult deleted = tollimerra({"call", "delete_signing_identity", Json{{"sha1", installer_sha1}}.dump()});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.standard_error;
  EXPECT_EQ(deleted.standard_output, "null\n");
  const ChildResult empty = tollimerra({"identities", "list"});
  EXPECT_EQ(empty.exit_status, 0);
  // An empty listing is a success. The hint goes to standard error, so a script reading standard
  // output gets no rows instead of a sentence.
  EXPECT_EQ(empty.standard_output, "");
  EXPECT_THAT(empty.standard_error, HasSubstr("No signing identities."));

  // Imported through `call` with the arguments on standard input, as a
  // password never needs to stand in an argument list.
  const ChildResult through_call =
      tollimerra({"call", "import_signing_identity", "-"},
                 Json{{"p12Path", chain().path("application-ec.p12").string()}, {"password", "secret"}}.dump());
  // The `-` makes `call` read its JSON from standard input, and the result has the same fields as
  // a listing entry.
  ASSERT_EQ(through_call.exit_status, 0) << through_call.standard_error;
  EXPECT_EQ(Json::parse(through_call.standard_output), summary_json("application-ec.pem", "application"));
  // Comes last so that it covers the output of the runs above.
  expect_no_key_text();
}

// On a terminal the password is asked for and does not show as it is typed.
TEST_F(SigningIdentitiesCliTest, ImportAsksForThePasswordOnATerminalWithoutEcho) {
  // After -c the script sees the executable as its first argument and starts it on the
  // pseudo-terminal. It sends the password only once the prompt shows, as typing earlier could be
  // echoed before the program turns echo off. Its own exit code is the program's.
  const ChildResult typed = run_child({"python3", "-c", on_terminal, TOLLIMERRA_EXECUTABLE, "identities", "import",
                                       chain().path("installer.p12").string()},
                                      "Typed-Pa55word\n");
  EXPECT_EQ(typed.exit_status, 1) << typed.standard_output << typed.standard_error;
  EXPECT_THAT(typed.standard_output, HasSubstr("Password for " + chain().path("installer.p12").string() + ": "));
  EXPECT_THAT(typed.standard_output, HasSubstr("The password does not open this .p12 file"));
  // The script returns all that the terminal showed, echo included, so a password that was visible
  // while typed would be found here.
  EXPECT_THAT(typed.standard_output, Not(HasSubstr("Typed-Pa55word")));

  const ChildResult right = run_child({"python3", "-c", on_terminal, TOLLIMERRA_EXECUTABLE, "identities", "import",
                                       chain().path("installer.p12").string()},
                                      "secret\n");
  EXPECT_EQ(right.exit_status, 0) << right.standard_output << right.standard_error;
  EXPECT_THAT(right.standard_output, HasSubstr("imported: " + chain().sha1_of("installer.pem")));
  // The output also has the .p12 path in it, so the chain's folder and file names must not contain
  // this word.
  EXPECT_THAT(right.standard_output, Not(HasSubstr("secret")));
}

TEST_F(SigningIdentitiesCliTest, TheEnvironmentIdentityServesEveryCommandWithoutAKeychain) {
  const EnvironmentChanges variables = {{"TOLLIMERRA_SIGN_P12", chain().path("application-ec.p12").string()},
                                        {"TOLLIMERRA_SIGN_P12_PASSWORD", "secret"}};
  const ChildResult listed = without_keychain({"identities", "list"}, variables);
  ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_THAT(lines_of(listed.standard_output), ElementsAre(line_of("application-ec.pem", "application")));
  const ChildResult called = without_keychain({"call", "signing_identities"}, variables);
  ASSERT_EQ(called.exit_status, 0) << called.standard_error;
  EXPECT_EQ(Json::parse(called.standard_output), Json::array({summary_json("application-ec.pem", "application")}));
  const ChildResult names = without_keychain({"call", "list_signing_identities"}, variables);
  ASSERT_EQ(names.exit_status, 0) << names.standard_error;
  EXPECT_EQ(Json::parse(names.standard_output), Json::array({chain().subject_common_name("application-ec.pem")}));

  // With a keychain, its identities come after the environment's, which is
  // not written to it.
  ASSERT_EQ(tollimerra({"identities", "import", chain().path("installer.p12").string()}, "secret\n").exit_status, 0);
  const ChildResult both = tollimerra({"identities", "list"}, {}, variables);
  ASSERT_EQ(both.exit_status, 0) << both.standard_error;
  EXPECT_THAT(lines_of(both.standard_output),
              ElementsAre(line_of("application-ec.pem", "application"), line_of("installer.pem", "installer")));
  EXPECT_NE(run_child({"secret-tool", "lookup", "service", "tollimerra", "account",
                       "signing-identity:" + chain().sha1_of("application-ec.pem")})
                .exit_status,
            0);

  // One variable without the other is an error where an identity is
  // needed, and none elsewhere.
  const EnvironmentChanges half = {{"TOLLIMERRA_SIGN_P12", chain().path("application-ec.p12").string()}};
  // The full text is compared for the command and for `call`, so both must report it alike and
  // print nothing else to standard error.
  const std::string half_text =
      "TOLLIMERRA_SIGN_P12 is set but TOLLIMERRA_SIGN_P12_PASSWORD is not; TOLLIMERRA_SIGN_P12 and "
      "TOLLIMERRA_SIGN_P12_PASSWORD name a signing identity together\n";
  const ChildResult half_list = without_keychain({"identities", "list"}, half);
  EXPECT_EQ(half_list.exit_status, 1);
  EXPECT_EQ(half_list.standard_error, half_text);
  const ChildResult half_call = without_keychain({"call", "signing_identities"}, half);
  EXPECT_EQ(half_call.exit_status, 1);
  EXPECT_EQ(half_call.standard_error, half_text);
  // --version and the removal below need no identity from the environment, so half a pair must not
  // stop them.
  EXPECT_EQ(without_keychain({"--version"}, half).exit_status, 0);
  EXPECT_EQ(tollimerra({"identities", "remove", chain().sha1_of("installer.pem")}, {}, half).exit_status, 0);

  // A wrong password in the variable names the variable, never the password.
  const ChildResult wrong = without_keychain({"call", "signing_identities"},
                                             {{"TOLLIMERRA_SIGN_P12", chain().path("application-ec.p12").string()},
                                              {"TOLLIMERRA_SIGN_P12_PASSWORD", "Env-Pa55word"}});
  EXPECT_EQ(wrong.exit_status, 1);
  // The prefix tells this apart from the import command's message, which has the same text without
  // it.
  EXPECT_EQ(wrong.standard_error, "TOLLIMERRA_SIGN_P12: The password does not open this .p12 file\n");
  EXPECT_THAT(shown_, Not(HasSubstr("Env-Pa55word")));
  expect_no_key_text();
}

TEST_F(SigningIdentitiesCliTest, TheUsageListsTheIdentityVerbs) {
  const ChildResult help = tollimerra({"--help"});
  ASSERT_EQ(help.exit_status, 0);
  // The line end is part of the match, so nothing may follow the synopsis on its line.
  EXPECT_THAT(help.standard_output, HasSubstr("  tollimerra identities import FILE.p12 [--json]\n"));
  EXPECT_THAT(help.standard_output, HasSubstr("  tollimerra identities list [--json]\n"));
  EXPECT_THAT(help.standard_output, HasSubstr("  tollimerra identities remove SHA1 [--json]\n"));
  const ChildResult missing = tollimerra({"identities"});
  // Exit code 2 marks an incomplete command line, against 1 for a command that ran and failed in
  // the tests above.
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_THAT(missing.standard_error,
              HasSubstr("usage: tollimerra identities import FILE.p12 | list [--json] | remove SHA1"));
}

}  // namespace
}  // namespace tollimerra::testing
