/*
 * Checks how a ShellDispatcher turns JSON messages from the page into JSON replies. Commands run
 * through the registry and its runner, and their answers come back as tasks in MainQueue, so a
 * test has to pump that queue before a reply arrives. Service requests reach RecordingServices,
 * subject to the grants, and are answered while handle is still running. The fixture ties these
 * together, and its release_ promise holds the "waits" command back until a test or TearDown lets
 * it go.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "shell/shell_dispatcher.hpp"

namespace tollimerra {
namespace {

// Records the calls it receives and answers at once.
class RecordingServices final : public ShellServices {
 public:
  // One text per call in the order received, joined with arguments, as in "show T/B", so comparing
  // the whole list checks which calls came, in what order and with what content.
  std::vector<std::string> calls;

  void open_file(const FileFilter& filter, ServiceReply reply) override {
    calls.push_back("open_file " + filter.name);
    reply(Json("/home/dev/App.app"));
  }
  void notification_permission(ServiceReply reply) override {
    calls.emplace_back("notification_permission");
    reply(Json(true));
  }
  void request_notification_permission(ServiceReply reply) override {
    calls.emplace_back("notification_request");
    // The one failing answer here, so that the tests also see a service's error become an error
    // reply.
    reply(failure("Desktop notifications are not available: no service"));
  }
  void show_notification(const std::string& title, const std::string& body, ServiceReply reply) override {
    calls.push_back("show " + title + "/" + body);
    reply(Json(nullptr));
  }
  void reveal(const std::string& path, ServiceReply reply) override {
    calls.push_back("reveal " + path);
    reply(Json(nullptr));
  }
  void write_clipboard_text(const std::string& text, ServiceReply reply) override {
    calls.push_back("clipboard " + text);
    reply(Json(nullptr));
  }
};

// Stands in for the main loop: posted tasks wait until the test runs them.
struct MainQueue {
  // Commands finish on other threads and post from there while the test's thread drains the queue,
  // so both sides lock.
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;

  MainThreadPoster poster() {
    // The task poster captures this, so the queue must stay where it is and outlive whoever holds
    // the poster.
    return [this](std::function<void()> task) {
      std::scoped_lock lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  std::size_t run_all() {
    std::deque<std::function<void()>> ready;
    {
      std::scoped_lock lock(mutex);
      // The tasks are taken out under the lock but run after it is released. A task that posts
      // another would otherwise lock the same mutex twice and hang; as it is, the new task waits
      // for the next run_all.
      ready.swap(tasks);
    }
    for (auto& task : ready) task();
    return ready.size();
  }
};

class ShellDispatcherTest : public ::testing::Test {
 protected:
  std::promise<void> release_;
  // Initialised from release_, so it must be declared after it. get_future may be called once per
  // promise, while a shared future can be waited on by any number of command runs.
  std::shared_future<void> released_ = release_.get_future().share();
  ThreadPerTaskRunner runner_;
  CommandRegistry registry_{
      {
          Command{"echo",
                  {{"keyId", ArgumentType::String}},
                  [](const Arguments& arguments) -> Result<Json> { return Json(arguments.string("keyId")); }},
          Command{
              "fails", {}, [](const Arguments&) -> Result<Json> { return failure("Credential not found: K\u00e9y"); }},
          Command{"waits",
                  {},
                  [this](const Arguments&) -> Result<Json> {
                    // Blocks the thread that runs the command, which must therefore not be the
                    // test's own.
                    released_.wait();
                    return Json("released");
                  }},
      },
      runner_};
  RecordingServices services_;
  MainQueue main_;

  ShellDispatcher dispatcher(std::vector<ShellService> granted) {
    return ShellDispatcher(registry_, services_, std::move(granted), main_.poster());
  }

  void TearDown() override {
    try {
      // Frees a "waits" command that is still blocked when a test ends early. If the test has set
      // the value itself, a second set_value throws future_error, which is swallowed here.
      release_.set_value();
    } catch (const std::future_error&) {
    }
  }

  // Runs the main queue until `answer` is set or time runs out.
  void pump_until(const std::optional<std::string>& answer) {
    // Sleeps 2 ms only in rounds that found no task, so an answer that does not come costs about
    // 500 * 2 ms = 1 s. Running out of time is not reported, so callers must check the answer.
    // Callbacks run inside run_all on this same thread, which is why reading answer needs no lock.
    for (int round = 0; round < 500 && !answer; ++round) {
      if (main_.run_all() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(ShellDispatcherTest, CommandAnswersReachThePageOnlyFromTheMainThread) {
  auto shell = dispatcher({});
  struct Case {
    std::string message;
    std::string reply;
  };
  // The last two are refused without a command body running, yet take the same way back as real
  // results. The é is expected as the letter itself, not as a JSON escape.
  for (const auto& [message, expected] : std::vector<Case>{
           {R"({"kind":"invoke","command":"echo","args":{"keyId":"A"}})", R"({"ok":"A"})"},
           {R"({"kind":"invoke","command":"fails"})", R"({"error":"Credential not found: Kéy"})"},
           {R"({"kind":"invoke","command":"echo","args":{}})",
            R"({"error":"invalid args for command echo: missing key keyId"})"},
           {R"({"kind":"invoke","command":"nope"})", R"({"error":"command nope not found"})"},
       }) {
    std::optional<std::string> answer;
    std::thread::id answered_on;
    shell.handle(message, [&](std::string reply) {
      answer = std::move(reply);
      answered_on = std::this_thread::get_id();
    });
    // Even an answer known at once waits for the main loop.
    EXPECT_FALSE(answer.has_value()) << message;
    pump_until(answer);
    ASSERT_TRUE(answer.has_value()) << message;
    EXPECT_EQ(*answer, expected);
    // The callback ran inside pump_until, so its thread must be this one and not the command's.
    EXPECT_EQ(answered_on, std::this_thread::get_id());
  }
}

TEST_F(ShellDispatcherTest, AWaitingCommandDoesNotHoldBackOthers) {
  auto shell = dispatcher({});
  std::optional<std::string> slow;
  std::optional<std::string> quick;
  shell.handle(R"({"kind":"invoke","command":"waits"})", [&](std::string reply) { slow = std::move(reply); });
  shell.handle(R"({"kind":"invoke","command":"echo","args":{"keyId":"B"}})",
               [&](std::string reply) { quick = std::move(reply); });
  pump_until(quick);
  EXPECT_EQ(quick, R"({"ok":"B"})");
  // The command started first cannot have ended, because release_ is set on the next line. This
  // shows that "echo" overtook it.
  EXPECT_FALSE(slow.has_value());
  release_.set_value();
  pump_until(slow);
  EXPECT_EQ(slow, R"({"ok":"released"})");
}

TEST_F(ShellDispatcherTest, ServicesAnswerOnlyWhenGranted) {
  const std::vector<std::pair<std::string, std::string>> requests{
      {R"({"kind":"open_file","filter":{"name":"Notarizable files","extensions":["app"]}})",
       R"({"ok":"/home/dev/App.app"})"},
      {R"({"kind":"notification_permission"})", R"({"ok":true})"},
      {R"({"kind":"notification_request"})", R"({"error":"Desktop notifications are not available: no service"})"},
      {R"({"kind":"notification_show","title":"T","body":"B"})", R"({"ok":null})"},
      {R"({"kind":"reveal","path":"/x"})", R"({"ok":null})"},
  };
  // These three grants cover all five requests, three of which are about notifications.
  auto granted = dispatcher({ShellService::Opener, ShellService::FileDialog, ShellService::Notifications});
  for (const auto& [message, expected] : requests) {
    std::optional<std::string> answer;
    granted.handle(message, [&](std::string reply) { answer = std::move(reply); });
    // No pumping is needed, as RecordingServices replies inside the call. An answer that did not
    // come is an empty optional, which compares unequal and fails.
    EXPECT_EQ(answer, expected) << message;
  }
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"open_file Notarizable files", "notification_permission",
                                                       "notification_request", "show T/B", "reveal /x"}));

  // Emptied so that the later check for no calls shows that refused requests did not get as far as
  // the services.
  services_.calls.clear();
  auto bare = dispatcher({});
  for (const auto& [message, expected] : requests) {
    std::optional<std::string> answer;
    bare.handle(message, [&](std::string reply) { answer = std::move(reply); });
    // ASSERT, because the next line dereferences the answer.
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("does not grant"), std::string::npos) << *answer;
  }
  EXPECT_TRUE(services_.calls.empty());

  // The clipboard is the web view's own and needs no grant.
  std::optional<std::string> answer;
  bare.handle(R"({"kind":"clipboard_write","text":"abc"})", [&](std::string reply) { answer = std::move(reply); });
  EXPECT_EQ(answer, R"({"ok":null})");
  EXPECT_EQ(services_.calls, std::vector<std::string>{"clipboard abc"});
}

TEST_F(ShellDispatcherTest, AMalformedRequestIsAnsweredWithAnError) {
  auto shell = dispatcher({});
  std::optional<std::string> answer;
  shell.handle("{", [&](std::string reply) { answer = std::move(reply); });
  ASSERT_TRUE(answer.has_value());
  // Parsing the reply also shows that a broken request still gets well-formed JSON back.
  EXPECT_NE(nlohmann::json::parse(*answer).at("error").get<std::string>().find("malformed"), std::string::npos);
}

}  // namespace
}  // namespace tollimerra
