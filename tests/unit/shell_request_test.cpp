/*
 * Checks the JSON boundary between the page and the shell. parse_shell_request turns a text into a
 * variant with one request type per kind, or into an error that names the fault; success_reply and
 * error_reply build the texts that go back. No dispatcher or service takes part.
 */
#include <gtest/gtest.h>

#include "shell/shell_request.hpp"

namespace tollimerra {
namespace {

TEST(ShellRequestTest, ReadsEveryKindOfRequest) {
  auto invoke = parse_shell_request(R"({"kind":"invoke","command":"delete_credential","args":{"keyId":"K\u00e9"}})");
  ASSERT_TRUE(invoke.has_value()) << invoke.error();
  const auto& call = std::get<InvokeRequest>(*invoke);
  EXPECT_EQ(call.command, "delete_credential");
  EXPECT_EQ(call.arguments, nlohmann::json({{"keyId", "K\u00e9"}}));

  auto without_arguments = parse_shell_request(R"({"kind":"invoke","command":"list_credentials"})");
  ASSERT_TRUE(without_arguments.has_value());
  // Left-out args arrive as null, not as an empty object, so code that reads them has to accept
  // both.
  EXPECT_TRUE(std::get<InvokeRequest>(*without_arguments).arguments.is_null());

  auto open =
      parse_shell_request(R"({"kind":"open_file","filter":{"name":"Notarizable files","extensions":["app","dmg"]}})");
  ASSERT_TRUE(open.has_value()) << open.error();
  EXPECT_EQ(std::get<OpenFileRequest>(*open).filter.name, "Notarizable files");
  EXPECT_EQ(std::get<OpenFileRequest>(*open).filter.extensions, (std::vector<std::string>{"app", "dmg"}));

  auto show = parse_shell_request(R"({"kind":"notification_show","title":"Accepted","body":"App.zip"})");
  ASSERT_TRUE(show.has_value());
  EXPECT_EQ(std::get<ShowNotificationRequest>(*show).title, "Accepted");
  EXPECT_EQ(std::get<ShowNotificationRequest>(*show).body, "App.zip");

  auto reveal = parse_shell_request(R"({"kind":"reveal","path":"/a b/ü.app"})");
  ASSERT_TRUE(reveal.has_value());
  EXPECT_EQ(std::get<RevealRequest>(*reveal).path, "/a b/ü.app");

  auto clip = parse_shell_request(R"({"kind":"clipboard_write","text":"x"})");
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(std::get<ClipboardWriteRequest>(*clip).text, "x");

  // These two kinds carry no fields, so the alternative held by the variant is all that tells them
  // apart.
  EXPECT_TRUE(std::holds_alternative<NotificationPermissionQuery>(
      parse_shell_request(R"({"kind":"notification_permission"})").value()));
  EXPECT_TRUE(std::holds_alternative<NotificationPermissionRequest>(
      parse_shell_request(R"({"kind":"notification_request"})").value()));
}

TEST(ShellRequestTest, RefusesMalformedRequestsWithATextNamingTheFault) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  // "[1]" is valid JSON but no object and gets the same text as plain garbage. A missing field and
  // one of the wrong type also share a text, as the two "command" cases show.
  for (const auto& [text, fragment] : std::vector<Case>{
           {"not json", "not a JSON object"},
           {"[1]", "not a JSON object"},
           {R"({"command":"x"})", "\"kind\" must be a string"},
           {R"({"kind":"invoke"})", "\"command\" must be a string"},
           {R"({"kind":"invoke","command":7})", "\"command\" must be a string"},
           {R"({"kind":"open_file"})", "\"filter\" must be an object"},
           {R"({"kind":"open_file","filter":{"name":"n","extensions":[1]}})", "\"extensions\" must be an array"},
           {R"({"kind":"reveal","path":null})", "\"path\" must be a string"},
           {R"({"kind":"notification_show","title":"t"})", "\"body\" must be a string"},
           {R"({"kind":"format_disk"})", "no service named format_disk"},
       }) {
    auto parsed = parse_shell_request(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().text.find(fragment), std::string::npos) << text << " -> " << parsed.error().text;
  }
}

TEST(ShellRequestTest, RepliesCarryValuesAndErrorTextsUnchanged) {
  // A null result still gets its "ok" key, which is how the page tells success from failure.
  EXPECT_EQ(success_reply(Json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(success_reply(Json::array({1, "a"})), R"({"ok":[1,"a"]})");
  // Mixes multi-byte characters with a quote, a backslash and a newline, which JSON must escape.
  // The reply is parsed again, so the check is on the text that arrives and not on how it was
  // escaped.
  const std::string text = "Keyring error: \xd0\x9e\xd1\x82\xd0\xba\xd0\xb0\xd0\xb7 \"q\" \\ \xf0\x9f\x94\x91\nline";
  auto reply = nlohmann::json::parse(error_reply(text));
  EXPECT_EQ(reply.size(), 1U);
  EXPECT_EQ(reply.at("error").get<std::string>(), text);
}

}  // namespace
}  // namespace tollimerra
