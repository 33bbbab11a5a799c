#include "transcribe/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/call_material.h"
#include "support/eventually.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "transcribe/sinc_resampler.h"
#include "transcribe/voice.h"

namespace corvane::transcribe {
namespace {

using testing::RecordedEvents;
using testing::TempDir;

// A call at 16 kHz: a second of quiet, the local user's sentence on the left
// channel, two seconds of quiet, the far end's sentence on the right, and
// two more seconds of quiet.
struct Call {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<SampleSpan> spoken;  // where each sentence is, in samples
};

Call make_call() {
  const auto& voices = testing::call_voices();
  Call call;
  auto quiet = [&](std::size_t seconds) {
    call.left.resize(call.left.size() + seconds * 16000, 0.0f);
    call.right.resize(call.left.size(), 0.0f);
  };
  auto say = [&](const std::vector<float>& sentence, bool far_end) {
    const std::size_t begin = call.left.size();
    auto& speaking = far_end ? call.right : call.left;
    auto& listening = far_end ? call.left : call.right;
    speaking.insert(speaking.end(), sentence.begin(), sentence.end());
    listening.resize(speaking.size(), 0.0f);
    call.spoken.push_back({begin, call.left.size()});
  };
  quiet(1);
  say(voices.local[0], false);
  quiet(2);
  say(voices.remote[0], true);
  quiet(2);
  return call;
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
  void SetUp() override { testing::write_tiny_whisper_model(model_); }
  LiveSetup setup(std::uint32_t rate) const { return {42, model_, rate, true}; }

  TempDir dir_;
  std::filesystem::path model_ = dir_ / "ggml-base.bin";
  RecordedEvents events_;
};

TEST_F(LiveTranscriberTest, EachUtteranceIsTranscribedWhileTheRecordingGoesOn) {
  const Call call = make_call();
  for (std::uint32_t rate : {16000u, 48000u}) {
    events_.clear();
    std::vector<float> left = call.left, right = call.right;
    if (rate != 16000) {
      left = SincResampler::resample(call.left, rate / 16000.0);
      right = SincResampler::resample(call.right, rate / 16000.0);
    }
    auto feed = std::make_shared<util::SampleHandoff>(30 * rate);
    LiveTranscriber transcriber(feed, setup(rate), events_);
    post_all(*feed, left, right, rate / 10);
    // The second sentence closes once the quiet after it is long enough.
    ASSERT_TRUE(testing::eventually([&] { return events_.all().size() >= 2; })) << rate;
    feed->close();
    const LiveTranscript live = transcriber.finish();

    EXPECT_FALSE(live.incomplete);
    std::vector<db::NewSegment> told;
    for (const auto& [name, payload] : events_.all()) {
      ASSERT_EQ(name, "transcript-live");
      EXPECT_EQ(payload["meeting_id"], 42);
      for (const auto& segment : payload["segments"]) {
        told.push_back({segment["speaker"].get<std::string>(), segment["start_ms"], segment["end_ms"],
                        segment["content"]});
      }
    }
    ASSERT_FALSE(told.empty()) << rate;
    ASSERT_EQ(told.size(), live.segments.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].content, live.segments[i].content);
      EXPECT_EQ(told[i].start_ms, live.segments[i].start_ms);
      // Inside a sentence, give or take the padding of the spans Whisper heard.
      const auto inside = std::ranges::find_if(call.spoken, [&](const SampleSpan& span) {
        return told[i].start_ms >= static_cast<std::int64_t>(span.begin / 16) - 700 &&
               told[i].end_ms <= static_cast<std::int64_t>(span.end / 16) + 700;
      });
      ASSERT_NE(inside, call.spoken.end()) << told[i].start_ms << "-" << told[i].end_ms << " at " << rate;
      EXPECT_EQ(*told[i].speaker, inside == call.spoken.begin() ? "You" : "Other");
    }
    EXPECT_GE(static_cast<std::int64_t>(live.covered_samples / 16), told.back().end_ms);
  }
}

TEST_F(LiveTranscriberTest, ABacklogThatOverflowsPausesTheLiveTranscriptAndAsksForTheFullPass) {
  struct Case {
    std::size_t capacity_seconds;
    bool paused;
  };
  for (const Case c : {Case{1, true}, Case{10, false}}) {
    events_.clear();
    auto feed = std::make_shared<util::SampleHandoff>(c.capacity_seconds * 16000);
    // Three seconds arrive before the transcriber takes any.
    std::vector<float> quiet(3 * 16000, 0.0f);
    post_all(*feed, quiet, quiet, 1600);
    feed->close();
    LiveTranscriber transcriber(feed, setup(16000), events_);
    const LiveTranscript live = transcriber.finish();
    EXPECT_EQ(live.incomplete, c.paused);
    std::vector<std::pair<std::string, Json>> expected;
    if (c.paused) expected.emplace_back("transcript-live-paused", Json{{"meeting_id", 42}});
    EXPECT_EQ(events_.all(), expected);
  }
}

}  // namespace
}  // namespace corvane::transcribe
