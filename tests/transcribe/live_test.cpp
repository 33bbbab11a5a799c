#include "transcribe/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "support/call_material.h"
#include "support/eventually.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "transcribe/sinc_resampler.h"

namespace corvane::transcribe {
namespace {

using testing::RecordedEvents;
using testing::TempDir;

// A second of quiet, the local user's sentence on the left channel, two
// seconds of quiet, the far end's sentence on the right, two more seconds.
testing::TwoSidedCall make_call() {
  const auto& voices = testing::call_voices();
  return testing::take_turns(1000, {{&voices.local[0], false, 2000}, {&voices.remote[0], true, 2000}});
}

// Posts `left`/`right` as the writer does, a tenth of a second at a time.
void post_all(util::SampleHandoff& feed, const std::vector<float>& left, const std::vector<float>& right,
              std::size_t block) {
  for (std::size_t at = 0; at < left.size(); at += block) {
    const std::size_t count = std::min(block, left.size() - at);
    feed.post(at, std::span(left).subspan(at, count), std::span(right).subspan(at, count));
  }
}

class LiveTranscriberTest : public ::testing::Test {
 protected:
  // Every window reads "heard", so that the model's random weights end it
  // at once instead of writing to the token limit again at every
  // temperature: slow in the sanitizer builds.
  void SetUp() override { testing::write_whisper_model(model_, testing::kTinyTestShape, 1, {" ", " heard"}); }
  LiveSetup setup(std::uint32_t rate) const {
    LiveSetup setup{42, model_, rate, true};
    setup.forced_text = [](SampleSpan) { return std::string(" heard"); };
    return setup;
  }

  TempDir dir_;
  std::filesystem::path model_ = dir_ / "ggml-base.bin";
  RecordedEvents events_;
};

TEST_F(LiveTranscriberTest, EachUtteranceIsTranscribedWhileTheRecordingGoesOn) {
  const auto call = make_call();
  for (std::uint32_t rate : {16000u, 48000u}) {
    events_.clear();
    std::vector<float> left = call.near, right = call.far;
    if (rate != 16000) {
      left = SincResampler::resample(call.near, rate / 16000.0);
      right = SincResampler::resample(call.far, rate / 16000.0);
    }
    auto feed = std::make_shared<util::SampleHandoff>(30 * rate);
    LiveTranscriber transcriber(feed, setup(rate), events_);
    post_all(*feed, left, right, rate / 10);
    // The second sentence closes once the quiet after it is long enough;
    // its final text follows its draft, from a thread that yields to any
    // other work.
    const auto second_end = static_cast<std::int64_t>(call.spoken.back().second / 16);
    ASSERT_TRUE(testing::eventually(
        [&] {
          const auto events = events_.all();
          return !events.empty() && events.back().second.value("until_ms", std::int64_t{0}) >= second_end;
        },
        std::chrono::seconds(120)))
        << rate;
    feed->close();
    const LiveTranscript live = transcriber.finish();

    EXPECT_FALSE(live.incomplete);
    std::vector<db::NewSegment> told;
    std::int64_t until_ms = 0;
    std::size_t drafts = 0;
    for (const auto& [name, payload] : events_.all()) {
      ASSERT_EQ(name, "transcript-live");
      EXPECT_EQ(payload["meeting_id"], 42);
      if (payload.value("draft", false)) {
        // A draft comes before the final text of its utterance.
        for (const auto& segment : payload["segments"]) EXPECT_GE(segment["start_ms"], until_ms) << payload;
        ++drafts;
        continue;
      }
      until_ms = payload["until_ms"];
      for (const auto& segment : payload["segments"]) {
        told.push_back(
            {segment["speaker"].get<std::string>(), segment["start_ms"], segment["end_ms"], segment["content"]});
      }
    }
    EXPECT_GT(drafts, 0u) << rate;
    ASSERT_FALSE(told.empty()) << rate;
    ASSERT_EQ(told.size(), live.segments.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].content, "heard");
      EXPECT_EQ(told[i].content, live.segments[i].content);
      EXPECT_EQ(told[i].start_ms, live.segments[i].start_ms);
      // Inside a sentence, give or take the padding of the spans Whisper heard.
      const auto inside = std::ranges::find_if(call.spoken, [&](const auto& span) {
        return told[i].start_ms >= static_cast<std::int64_t>(span.first / 16) - 700 &&
               told[i].end_ms <= static_cast<std::int64_t>(span.second / 16) + 700;
      });
      ASSERT_NE(inside, call.spoken.end()) << told[i].start_ms << "-" << told[i].end_ms << " at " << rate;
      EXPECT_EQ(*told[i].speaker, inside == call.spoken.begin() ? "You" : "Other");
    }
    EXPECT_GE(static_cast<std::int64_t>(live.covered_samples / 16), told.back().end_ms);
    EXPECT_EQ(static_cast<std::int64_t>(live.covered_samples / 16), until_ms);
  }
}

// Falling behind costs the live transcript the rest of the recording, not
// what was final before: the stored pass goes on from there. A model that
// cannot load leaves the whole recording to it.
TEST_F(LiveTranscriberTest, ABacklogThatOverflowsPausesTheLiveTranscriptAndLeavesTheRestToTheStoredPass) {
  struct Case {
    std::size_t capacity_seconds;
    bool model_loads;
    bool paused;
  };
  std::filesystem::path broken = dir_ / "broken.bin";
  std::ofstream(broken) << "not a model";
  for (const Case c : {Case{1, true, true}, Case{10, true, false}, Case{10, false, false}}) {
    events_.clear();
    auto feed = std::make_shared<util::SampleHandoff>(c.capacity_seconds * 16000);
    // Three seconds arrive before the transcriber takes any.
    std::vector<float> quiet(3 * 16000, 0.0f);
    post_all(*feed, quiet, quiet, 1600);
    feed->close();
    LiveSetup with_model = setup(16000);
    if (!c.model_loads) with_model.model_path = broken;
    LiveTranscriber transcriber(feed, with_model, events_);
    // The feed is already closed: the drafting thread reads it to the end.
    if (c.paused) {
      ASSERT_TRUE(testing::eventually([&] { return !events_.all().empty(); }));
    }
    const LiveTranscript live = transcriber.finish();
    EXPECT_EQ(live.incomplete, !c.model_loads);
    EXPECT_EQ(live.covered_samples, 0u);
    std::vector<std::pair<std::string, Json>> expected;
    if (c.paused) expected.emplace_back("transcript-live-paused", Json{{"meeting_id", 42}});
    EXPECT_EQ(events_.all(), expected);
  }
}

}  // namespace
}  // namespace corvane::transcribe
