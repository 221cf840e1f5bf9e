#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/credentials/environment_key.hpp"
#include "support/key_text_forms.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

namespace tollimerra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

EnvironmentLookup environment_of(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(EnvironmentKey, AllThreeNameTheKeyNoneMeansTheKeychainAndSomeAreAUsageError) {
  auto all = environment_key(environment_of({{"TOLLIMERRA_API_KEY", "/keys/AuthKey.p8"},
                                             {"TOLLIMERRA_API_KEY_ID", "ABC"},
                                             {"TOLLIMERRA_API_ISSUER", "ISS"}}));
  ASSERT_TRUE(all.has_value());
  ASSERT_TRUE(all->has_value());
  EXPECT_EQ((*all)->key_file, "/keys/AuthKey.p8");
  EXPECT_EQ((*all)->key_id, "ABC");
  EXPECT_EQ((*all)->issuer_id, "ISS");

  auto none = environment_key(environment_of({{"TOLLIMERRA_API_KEY", ""}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value()) << "an empty value counts as unset";

  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {{{"TOLLIMERRA_API_KEY", "k.p8"}, {"TOLLIMERRA_API_KEY_ID", "ABC"}}, "TOLLIMERRA_API_ISSUER is not set; "},
      {{{"TOLLIMERRA_API_KEY_ID", "ABC"}, {"TOLLIMERRA_API_ISSUER", "ISS"}}, "TOLLIMERRA_API_KEY is not set; "},
      {{{"TOLLIMERRA_API_KEY", "k.p8"}}, "TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER are not set; "},
      {{{"TOLLIMERRA_API_ISSUER", "ISS"}, {"TOLLIMERRA_API_KEY_ID", ""}},
       "TOLLIMERRA_API_KEY and TOLLIMERRA_API_KEY_ID are not set; "},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.message_start);
    auto partial = environment_key(environment_of(row.variables));
    ASSERT_FALSE(partial.has_value());
    EXPECT_THAT(partial.error().text, ::testing::StartsWith(row.message_start));
  }
}

// The forms a key's text comes in, and the same text with CRLF line ends
// (as it arrives from a Windows clipboard).
std::vector<testing::KeyTextForm> pasted_forms(const std::string& pem) {
  std::vector<testing::KeyTextForm> forms = testing::key_text_forms(pem);
  std::string crlf;
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  forms.push_back({"the PEM text with CRLF line ends", std::move(crlf)});
  return forms;
}

// Key text where an identifier belongs is refused by naming the variable;
// nothing of the value is quoted, as a CI log would keep it.
TEST(EnvironmentKey, KeyTextInAVariableIsAUsageErrorThatQuotesNoneOfIt) {
  const std::string pem = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
  std::vector<testing::KeyTextForm> forms = pasted_forms(pem);
  forms.push_back({"a blob longer than any path", std::string(5000, 'k')});
  struct Variable {
    std::string name;
    std::string meant;
  };
  const std::vector<Variable> variables = {
      {"TOLLIMERRA_API_KEY_ID", "the key's identifier"},
      {"TOLLIMERRA_API_ISSUER", "the issuer's identifier"},
  };
  for (const Variable& variable : variables) {
    for (const testing::KeyTextForm& form : forms) {
      SCOPED_TRACE(variable.name + " holding " + form.name);
      std::map<std::string, std::string, std::less<>> environment = {{"TOLLIMERRA_API_KEY", "/keys/AuthKey.p8"},
                                                                     {"TOLLIMERRA_API_KEY_ID", "ABC"},
                                                                     {"TOLLIMERRA_API_ISSUER", "ISS"}};
      environment[variable.name] = form.value;
      // Refused before anything else is said, even when another variable is missing.
      for (bool complete : {true, false}) {
        auto refused = environment_key(environment_of(environment));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text, variable.name + " holds key text, not " + variable.meant +
                                            ": write the key to a file (umask 077) and set TOLLIMERRA_API_KEY to "
                                            "that file's path");
        for (const std::string& fragment : testing::key_text_fragments(form.value)) {
          ASSERT_THAT(refused.error().text, Not(HasSubstr(fragment)));
        }
        if (complete)
          environment.erase(variable.name == "TOLLIMERRA_API_ISSUER" ? "TOLLIMERRA_API_KEY" : "TOLLIMERRA_API_ISSUER");
      }
    }
  }

  // Paths and identifiers, however unusual, are taken as they are.
  for (const std::string& path : {std::string("AuthKey_ABC.p8"), std::string("/run/secrets/BEGIN KEY/AuthKey.p8"),
                                  std::string("C:/keys/-----/key.p8"), "/" + std::string(4000, 'd') + "/k.p8"}) {
    SCOPED_TRACE(path.substr(0, 60));
    auto taken = environment_key(environment_of({{"TOLLIMERRA_API_KEY", path},
                                                 {"TOLLIMERRA_API_KEY_ID", "2X9R4HXF34"},
                                                 {"TOLLIMERRA_API_ISSUER", "69a6de70-03db-47e3-e053-5b8c7c11a4d1"}}));
    ASSERT_TRUE(taken.has_value()) << taken.error();
    ASSERT_TRUE(taken->has_value());
    EXPECT_EQ((*taken)->key_file, path);
  }
}

// TOLLIMERRA_API_KEY takes the key's text in every form people paste it in,
// told from a path by its content; the key then mints tokens without any
// file. Text that is neither a key nor a path is refused unquoted.
TEST(EnvironmentKey, TheKeyVariableTakesTheKeyTextInEveryFormItComesIn) {
  const std::string pem = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
  std::vector<testing::KeyTextForm> forms = pasted_forms(pem);
  for (const testing::KeyTextForm& form : forms) {
    SCOPED_TRACE(form.name);
    auto taken = environment_key(environment_of(
        {{"TOLLIMERRA_API_KEY", form.value}, {"TOLLIMERRA_API_KEY_ID", "ABC"}, {"TOLLIMERRA_API_ISSUER", "ISS"}}));
    ASSERT_TRUE(taken.has_value()) << taken.error();
    ASSERT_TRUE(taken->has_value());
    const EnvironmentKey& key = **taken;
    EXPECT_EQ(key.key_file, std::filesystem::path());
    ASSERT_NE(key.key_text, nullptr);
    EXPECT_EQ(key_file_warning(key), std::nullopt);
    auto token = environment_key_token(key);
    ASSERT_TRUE(token.has_value()) << token.error();
    const std::string header = testing::base64url_decode_text(token->substr(0, token->find('.')));
    EXPECT_THAT(header, HasSubstr("\"kid\":\"ABC\""));
  }

  for (const std::string& text :
       {std::string(5000, 'k'), std::string("-----BEGIN PRIVATE KEY-----broken"), std::string("line one\nline two")}) {
    SCOPED_TRACE(text.substr(0, 30));
    auto refused = environment_key(environment_of(
        {{"TOLLIMERRA_API_KEY", text}, {"TOLLIMERRA_API_KEY_ID", "ABC"}, {"TOLLIMERRA_API_ISSUER", "ISS"}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text,
              "TOLLIMERRA_API_KEY holds text that is neither the path of the .p8 file nor a private key's PEM text "
              "or its base64");
    EXPECT_EQ(refused.error().kind, ErrorKind::Usage);
  }
}

TEST(EnvironmentKey, TokensComeFromTheFileAndAReadableFileIsWarnedAbout) {
  testing::TempDirectory directory;
  const std::string p8 = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
  const auto key_file = directory / "AuthKey_ABC.p8";
  std::ofstream(key_file) << p8;
  const EnvironmentKey key{.key_file = key_file, .key_id = "ABC", .issuer_id = "ISS"};

  using std::filesystem::perms;
  std::filesystem::permissions(key_file, perms::owner_read | perms::owner_write);
  EXPECT_EQ(key_file_warning(key), std::nullopt);
  for (perms readable : {perms::group_read, perms::others_read}) {
    std::filesystem::permissions(key_file, perms::owner_read | perms::owner_write | readable);
    auto warning = key_file_warning(key);
    ASSERT_TRUE(warning.has_value());
    EXPECT_THAT(*warning, HasSubstr(key_file.string()));
    EXPECT_EQ(warning->find('\n'), std::string::npos) << "one line";
  }

  auto token = environment_key_token(key);
  ASSERT_TRUE(token.has_value()) << token.error();
  const std::string header = testing::base64url_decode_text(token->substr(0, token->find('.')));
  EXPECT_THAT(header, HasSubstr("\"kid\":\"ABC\""));

  // The file is read for every token: a replaced key is used at once.
  std::ofstream(key_file) << "not a key at all";
  auto broken = environment_key_token(key);
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().text, ::testing::StartsWith("Failed to parse .p8 key: "));
  EXPECT_THAT(broken.error().text, Not(HasSubstr("not a key at all")));

  std::ofstream(key_file) << p8;
  auto missing =
      environment_key_token(EnvironmentKey{.key_file = directory / "gone.p8", .key_id = "A", .issuer_id = "I"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text,
            "Failed to read the API key file " + (directory / "gone.p8").string() + ": No such file or directory");

  // A FIFO would block the open and /dev/zero would be read forever: only a
  // regular key-sized file is read.
  const auto fifo = directory / "pipe.p8";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = directory / "huge.p8";
  std::ofstream(huge) << std::string(70 * 1024, 'A');
  for (const auto& [file, reason] : std::vector<std::pair<std::filesystem::path, std::string>>{
           {fifo, "not a regular file"},
           {"/dev/zero", "not a regular file"},
           {directory.path(), "not a regular file"},
           {huge, "too large for a .p8 key file"},
       }) {
    auto refused = environment_key_token(EnvironmentKey{.key_file = file, .key_id = "A", .issuer_id = "I"});
    ASSERT_FALSE(refused.has_value()) << file;
    EXPECT_EQ(refused.error().text, "Failed to read the API key file " + file.string() + ": " + reason);
  }
}

}  // namespace
}  // namespace tollimerra
