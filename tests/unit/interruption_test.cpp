#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/interruption_cleanup.hpp"
#include "platform/interruption_signals.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

using ::testing::ElementsAre;
using testing::TempDirectory;
using testing::write_file;

// What is registered when the clean-up runs is undone, newest first, once;
// what was released before is not; what comes after runs at once.
TEST(InterruptionCleanupTest, RunsWhatIsRegisteredAtThatMomentOnce) {
  auto cleanup = std::make_shared<InterruptionCleanup>();
  std::vector<std::string> ran;
  auto first = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("first"); });
  {
    auto released = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("released"); });
  }
  auto moved_from = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("moved"); });
  InterruptionCleanup::Registration moved_to = std::move(moved_from);
  auto replaced = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("replaced"); });
  replaced = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("replacement"); });

  cleanup->run_registered();
  EXPECT_THAT(ran, ElementsAre("replacement", "moved", "first"));
  cleanup->run_registered();
  EXPECT_EQ(ran.size(), 3U);

  auto late = InterruptionCleanup::on_interruption(cleanup, [&] { ran.emplace_back("late"); });
  EXPECT_THAT(ran, ElementsAre("replacement", "moved", "first", "late"));
}

TEST(InterruptionCleanupTest, RemovesRegisteredFilesAndNothingWithoutARegistry) {
  const TempDirectory folder;
  write_file(folder / "kept.zip", "kept");
  const auto make = [&](const std::string& name, bool keep) {
    return [&folder, name, keep]() -> Result<std::filesystem::path> {
      if (keep) write_file(folder / name, name);
      return folder / name;
    };
  };
  auto cleanup = std::make_shared<InterruptionCleanup>();
  auto removed = InterruptionCleanup::create_removed_on_interruption(cleanup, make("removed.zip", true));
  auto gone_already = InterruptionCleanup::create_removed_on_interruption(cleanup, make("never-made.zip", false));
  auto unwatched = InterruptionCleanup::create_removed_on_interruption(nullptr, make("unwatched.zip", true));
  ASSERT_TRUE(removed && gone_already && unwatched);
  EXPECT_EQ(unwatched->first, folder / "unwatched.zip");
  cleanup->run_registered();
  EXPECT_TRUE(std::filesystem::exists(folder / "kept.zip"));
  EXPECT_TRUE(std::filesystem::exists(folder / "unwatched.zip"));
  EXPECT_FALSE(std::filesystem::exists(folder / "removed.zip"));
}

// A file made for the clean-up to remove is made and registered in one
// step: an interruption that comes while it is being made waits for it and
// then removes it; after the interruption nothing is made any more.
TEST(InterruptionCleanupTest, AFileIsMadeAndRegisteredInOneStep) {
  const TempDirectory folder;
  auto cleanup = std::make_shared<InterruptionCleanup>();
  std::thread interruption;
  std::atomic<bool> cleaned_up{false};
  auto made = InterruptionCleanup::create_removed_on_interruption(cleanup, [&]() -> Result<std::filesystem::path> {
    interruption = std::thread([&] {
      cleanup->run_registered();
      cleaned_up = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cleaned_up);
    write_file(folder / "made.zip", "archive");
    return folder / "made.zip";
  });
  interruption.join();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->first, folder / "made.zip");
  EXPECT_FALSE(std::filesystem::exists(folder / "made.zip"));

  bool called = false;
  auto late = InterruptionCleanup::create_removed_on_interruption(cleanup, [&]() -> Result<std::filesystem::path> {
    called = true;
    return folder / "late.zip";
  });
  EXPECT_FALSE(late);
  EXPECT_FALSE(called);

  auto failed = InterruptionCleanup::create_removed_on_interruption(
      std::make_shared<InterruptionCleanup>(), []() -> Result<std::filesystem::path> { return failure("Disk full"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Disk full");
}

// Work that ends while its action runs waits for the action, so the action
// never uses what the work already let go of.
TEST(InterruptionCleanupTest, ReleasingWaitsForARunningAction) {
  auto cleanup = std::make_shared<InterruptionCleanup>();
  std::promise<void> action_started;
  std::promise<void> let_action_finish;
  std::atomic<bool> action_finished{false};
  auto registration =
      std::make_unique<InterruptionCleanup::Registration>(InterruptionCleanup::on_interruption(cleanup, [&] {
        action_started.set_value();
        let_action_finish.get_future().wait();
        action_finished = true;
      }));
  std::thread interruption([&] { cleanup->run_registered(); });
  action_started.get_future().wait();
  std::atomic<bool> released{false};
  std::thread work([&] {
    registration.reset();
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released);
  let_action_finish.set_value();
  work.join();
  interruption.join();
  EXPECT_TRUE(action_finished);
  EXPECT_TRUE(released);
}

// A signal sent to the process reaches the watcher's callback as ordinary
// code on a thread of its own, which ends the process with the signal's
// status. Each case runs in a fresh process of its own (a death test), where
// no thread started by another test could take the signal instead.
TEST(InterruptionSignalsTest, EachSignalEndsTheProcessThroughItsCallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int sent : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sent);
    EXPECT_EXIT(
        {
          const std::thread::id main_thread = std::this_thread::get_id();
          const InterruptionSignals signals([main_thread](int signal) {
            if (std::this_thread::get_id() == main_thread) std::_Exit(1);
            InterruptionSignals::exit_for(signal);
          });
          ::kill(::getpid(), sent);
          std::this_thread::sleep_for(std::chrono::seconds(30));
          std::_Exit(2);
        },
        ::testing::ExitedWithCode(128 + sent), "");
  }
  EXPECT_EQ(InterruptionSignals::exit_status_for(SIGINT), 130);
  EXPECT_EQ(InterruptionSignals::exit_status_for(SIGTERM), 143);
}

// Without a signal the watcher stops quietly, and the mask is as it was.
TEST(InterruptionSignalsTest, StopsQuietlyAndRestoresTheSignalMask) {
  {
    const InterruptionSignals unused([](int) { ADD_FAILURE() << "no signal was sent"; });
  }
  sigset_t mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  EXPECT_EQ(::sigismember(&mask, SIGINT), 0);
  EXPECT_EQ(::sigismember(&mask, SIGTERM), 0);
}

}  // namespace
}  // namespace tollimerra
