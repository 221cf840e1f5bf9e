#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/progress_renderer.hpp"
#include "core/progress.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;

class RecordingSink final : public ProgressSink {
 public:
  void publish(const ProgressEvent& event) override { events.push_back(event); }
  std::vector<ProgressEvent> events;

  [[nodiscard]] std::vector<std::uint64_t> bytes_done() const {
    std::vector<std::uint64_t> done;
    for (const auto& event : events) done.push_back(std::get<SubmissionProgress>(event).bytes_done);
    return done;
  }
};

// Counts never go back, come no more often than each thousandth of the
// total, and the last one of a phase always comes.
TEST(SubmissionReporter, ThinsByteCountsKeepsThemInOrderAndEndsAtTheTotal) {
  auto sink = std::make_shared<RecordingSink>();
  SubmissionReporter reporter(sink, "/w/App.zip");
  reporter.phase(SubmissionPhase::Uploading, 10'000);
  for (std::uint64_t done : {3U, 9U, 10U, 25U, 19U, 40U, 9'995U, 10'000U, 10'000U}) reporter.bytes(done);
  EXPECT_EQ(sink->bytes_done(), (std::vector<std::uint64_t>{0, 10, 25, 40, 9'995, 10'000}));
  const auto& last = std::get<SubmissionProgress>(sink->events.back());
  EXPECT_EQ(last.file_path, "/w/App.zip");
  EXPECT_EQ(last.phase, SubmissionPhase::Uploading);
  EXPECT_EQ(last.bytes_total, 10'000U);

  // Nobody listening: nothing to do, nothing fails.
  SubmissionReporter silent(nullptr, "/w/App.zip");
  silent.phase(SubmissionPhase::Hashing, 5);
  silent.bytes(5);
}

TEST(ProgressEvents, HaveTheirJsonForm) {
  EXPECT_EQ(to_json(SubmissionProgress{.file_path = "/w/A.app", .phase = SubmissionPhase::Archiving}).dump(),
            R"({"kind":"submission","file_path":"/w/A.app","phase":"archiving","bytes_done":0,"bytes_total":0})");
  EXPECT_EQ(
      to_json(WorkflowStepProgress{.file_path = "/w/A.app",
                                   .preset = "full",
                                   .step = "CodeSign",
                                   .state = StepState::Finished,
                                   .status = "failed",
                                   .duration_ms = 12,
                                   .error = "Code signing failed: no identity"})
          .dump(),
      R"({"kind":"workflow","file_path":"/w/A.app","preset":"full","step":"CodeSign","state":"finished",)"
      R"("result":{"step":"CodeSign","status":"failed","duration_ms":12,"error":"Code signing failed: no identity"}})");
}

struct RendererHarness {
  explicit RendererHarness(ProgressDisplay display)
      : renderer(
            display, [this](std::string_view text) { written += text; }, [this] { return now; }) {}
  void upload(std::uint64_t done, std::uint64_t total = 100 * 1024 * 1024) {
    renderer.publish(SubmissionProgress{
        .file_path = "/w/A.zip", .phase = SubmissionPhase::Uploading, .bytes_done = done, .bytes_total = total});
  }
  std::string written;
  std::chrono::steady_clock::time_point now{};
  StderrProgressRenderer renderer;
};

TEST(StderrProgressRenderer, OffATerminalWritesALinePerTenth) {
  RendererHarness harness(ProgressDisplay::Lines);
  harness.renderer.publish(SubmissionProgress{.file_path = "/w/A.app", .phase = SubmissionPhase::Archiving});
  harness.upload(0);
  constexpr std::uint64_t mib = 1024 * 1024;
  for (std::uint64_t done = 1; done <= 100; ++done) {
    harness.now += 100ms;
    harness.upload(done * mib);
  }
  EXPECT_EQ(harness.written,
            "Archiving...\n"
            "Uploading  0%  0 B of 100.0 MiB\n"
            "Uploading  10%  10.0 MiB of 100.0 MiB  10.0 MiB/s  9s left\n"
            "Uploading  20%  20.0 MiB of 100.0 MiB  10.0 MiB/s  8s left\n"
            "Uploading  30%  30.0 MiB of 100.0 MiB  10.0 MiB/s  7s left\n"
            "Uploading  40%  40.0 MiB of 100.0 MiB  10.0 MiB/s  6s left\n"
            "Uploading  50%  50.0 MiB of 100.0 MiB  10.0 MiB/s  5s left\n"
            "Uploading  60%  60.0 MiB of 100.0 MiB  10.0 MiB/s  4s left\n"
            "Uploading  70%  70.0 MiB of 100.0 MiB  10.0 MiB/s  3s left\n"
            "Uploading  80%  80.0 MiB of 100.0 MiB  10.0 MiB/s  2s left\n"
            "Uploading  90%  90.0 MiB of 100.0 MiB  10.0 MiB/s  1s left\n"
            "Uploading  100%  100.0 MiB of 100.0 MiB  10.0 MiB/s\n");
  EXPECT_EQ(harness.written.find('\x1b'), std::string::npos);
}

TEST(StderrProgressRenderer, OnATerminalDrawsOneLineAgainAndEndsIt) {
  RendererHarness harness(ProgressDisplay::Terminal);
  harness.upload(0, 2048);
  harness.now += 1s;
  harness.upload(1024, 2048);
  harness.renderer.publish(WorkflowStepProgress{.file_path = "/w/A.app",
                                                .preset = "quick",
                                                .step = "Notarize",
                                                .state = StepState::Finished,
                                                .status = "failed",
                                                .duration_ms = 1500,
                                                .error = "S3 upload failed (HTTP 403): "});
  EXPECT_EQ(harness.written,
            "\rUploading  0%  0 B of 2.0 KiB\x1b[K"
            "\rUploading  50%  1.0 KiB of 2.0 KiB  1.0 KiB/s  1s left\x1b[K\n"
            "Notarize: failed after 1.5s: S3 upload failed (HTTP 403): \n");
}

// However often the byte counts come, the line on a terminal is drawn at
// most once per redraw interval of the renderer's clock, and the end of a
// phase is drawn even when it comes sooner.
TEST(StderrProgressRenderer, OnATerminalRedrawsAtMostTenTimesASecondAndAlwaysTheEnd) {
  RendererHarness harness(ProgressDisplay::Terminal);
  constexpr std::uint64_t total = 1000;
  // A count every 10 ms for two seconds, then the last byte 1 ms later.
  std::vector<std::chrono::steady_clock::time_point> drawn_at;
  std::size_t drawings = 0;
  const auto count_drawings = [&] {
    std::size_t now_drawn = 0;
    for (std::size_t at = harness.written.find('\r'); at != std::string::npos;
         at = harness.written.find('\r', at + 1)) {
      ++now_drawn;
    }
    if (now_drawn > drawings) drawn_at.push_back(harness.now);
    drawings = now_drawn;
  };
  for (std::uint64_t step = 0; step < 200; ++step) {
    harness.upload(step * 4, total);
    count_drawings();
    harness.now += 10ms;
  }
  harness.now += 1ms;
  harness.upload(total, total);
  count_drawings();

  ASSERT_GE(drawn_at.size(), 2u);
  for (std::size_t index = 1; index + 1 < drawn_at.size(); ++index) {
    EXPECT_GE(drawn_at[index] - drawn_at[index - 1], StderrProgressRenderer::redraw_interval) << "drawing " << index;
  }
  EXPECT_EQ(drawn_at.size(), 21u) << "two seconds at ten a second, and the end";
  const std::size_t last_drawing = harness.written.rfind('\r');
  EXPECT_TRUE(harness.written.substr(last_drawing).starts_with("\rUploading  100%  1000 B of 1000 B"));
  EXPECT_TRUE(harness.written.ends_with("\x1b[K\n")) << "the finished line is ended";
}

TEST(ProgressTexts, SizesAndTimesLeft) {
  EXPECT_EQ(byte_size_text(0), "0 B");
  EXPECT_EQ(byte_size_text(1023), "1023 B");
  EXPECT_EQ(byte_size_text(1536), "1.5 KiB");
  EXPECT_EQ(byte_size_text(6ULL << 30U), "6.0 GiB");
  EXPECT_EQ(time_left_text(59s), "59s");
  EXPECT_EQ(time_left_text(185s), "3m 05s");
  EXPECT_EQ(time_left_text(3720s), "1h 02m");
}

}  // namespace
}  // namespace tollimerra
