#include "transcribe/utterances.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::transcribe {
namespace {

constexpr std::int64_t kFrameMs = kVoiceFrameMs;

// A stretch of frames, voiced or not.
struct Stretch {
  bool voiced;
  std::int64_t ms;
};

struct Cut {
  std::int64_t begin_ms;
  std::int64_t end_ms;
  bool operator==(const Cut&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cut& cut) {
  return out << "[" << cut.begin_ms << ", " << cut.end_ms << ")";
}

// Pushes the stretches frame by frame (each frame's samples carry its index,
// so the audio of an utterance can be checked against its span) and returns
// the utterances in the order they closed.
std::vector<Cut> cut_all(const std::vector<Stretch>& stretches, bool check_audio = true) {
  UtteranceCutter cutter(/*two_channel=*/true);
  std::vector<Cut> cuts;
  std::vector<float> frame(kVoiceFrameSamples);
  std::size_t index = 0;
  for (const auto& stretch : stretches) {
    for (std::int64_t ms = 0; ms < stretch.ms; ms += kFrameMs, ++index) {
      std::fill(frame.begin(), frame.end(), static_cast<float>(index));
      auto utterance = cutter.push(stretch.voiced ? kMicVoice : 0, frame);
      if (!utterance) continue;
      const auto& span = utterance->span;
      EXPECT_EQ(utterance->samples.size(), span.end - span.begin);
      if (check_audio && !utterance->samples.empty()) {
        EXPECT_EQ(utterance->samples.front(), static_cast<float>(span.begin / kVoiceFrameSamples));
        EXPECT_EQ(utterance->samples.back(), static_cast<float>((span.end - 1) / kVoiceFrameSamples));
      }
      cuts.push_back({static_cast<std::int64_t>(span.begin / 16), static_cast<std::int64_t>(span.end / 16)});
    }
  }
  EXPECT_EQ(cutter.voice().frames.size(), index);
  return cuts;
}

TEST(UtteranceCutter, APauseLongEnoughEndsAnUtterance) {
  // Two seconds of speech from 1 s, a pause, two more seconds, then quiet.
  // The spans carry 300 ms of padding each side and join across 300 ms, so
  // voiced frames up to 900 ms apart stay one utterance.
  struct Case {
    std::int64_t pause_ms;
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {200, {{700, 5500}}},
      {600, {{700, 5900}}},
      {900, {{700, 6200}}},
      {920, {{700, 3300}, {3620, 6220}}},
      {1500, {{700, 3300}, {4200, 6800}}},
      {4000, {{700, 3300}, {6700, 9300}}},
  };
  for (const auto& c : cases) {
    auto cuts = cut_all({{false, 1000}, {true, 2000}, {false, c.pause_ms}, {true, 2000}, {false, 3000}});
    EXPECT_EQ(cuts, c.cuts) << "pause of " << c.pause_ms << " ms";
  }
}

TEST(UtteranceCutter, AnUtteranceClosesAsSoonAsNoVoiceCanJoinIt) {
  // 300 ms of padding, 300 ms of pause and the 300 ms a next voice reaches
  // back: the utterance is out 900 ms after its last voiced frame, not later.
  auto closed_after = [](std::int64_t quiet_ms) { return cut_all({{true, 1000}, {false, quiet_ms}}).size(); };
  EXPECT_EQ(closed_after(900), 0u);
  EXPECT_EQ(closed_after(920), 1u);
}

TEST(UtteranceCutter, AMonologueIsCutEveryThirtySeconds) {
  auto cuts = cut_all({{false, 2000}, {true, 70000}, {false, 2000}});
  const std::vector<Cut> expected{{1700, 31700}, {31700, 61700}, {61700, 72300}};
  EXPECT_EQ(cuts, expected);
}

TEST(UtteranceCutter, SilenceAndNoiseBurstsAloneGiveNothing) {
  EXPECT_TRUE(cut_all({{false, 60000}}).empty());
  // The voice detector's own onset keeps clicks out; a single voiced frame
  // that reaches the cutter is still heard, as the stored pass would.
  EXPECT_EQ(cut_all({{false, 5000}, {true, 20}, {false, 2000}}), (std::vector<Cut>{{4700, 5320}}));
}

TEST(UtteranceCutter, SkippingAheadStartsAfreshAtTheNewPlace) {
  UtteranceCutter cutter(true);
  std::vector<float> frame(kVoiceFrameSamples, 0.1f);
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(cutter.push(kMicVoice, frame));
  cutter.skip_to(500);  // ten seconds in; the open second of speech is let go
  std::optional<Utterance> utterance;
  for (int i = 0; i < 100 && !utterance; ++i) utterance = cutter.push(i < 25 ? kMicVoice : 0, frame);
  ASSERT_TRUE(utterance);
  EXPECT_EQ(utterance->span.begin, 500 * kVoiceFrameSamples);
  EXPECT_EQ(utterance->span.end, (500 + 25 + 15) * kVoiceFrameSamples);
  EXPECT_EQ(cutter.voice().frames.size(), 500u + 25 + 45 + 1);
}

}  // namespace
}  // namespace corvane::transcribe
