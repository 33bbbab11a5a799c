#include "transcribe/voice.h"

#include <gtest/gtest.h>

namespace corvane::transcribe {
namespace {

// One frame per character: '.' silence, 'y' the microphone, 'o' the system
// channel, 'b' both.
VoiceActivity frames_of(std::string_view pattern, bool two_channel = true) {
  VoiceActivity voice{{}, two_channel};
  for (char c : pattern) {
    voice.frames.push_back(c == 'y' ? kMicVoice : c == 'o' ? kSystemVoice : c == 'b' ? kMicVoice | kSystemVoice : 0);
  }
  return voice;
}

std::string runs_text(const std::vector<SpeakerRun>& runs) {
  std::string text;
  for (const auto& run : runs)
    text += run.speaker + " " + std::to_string(run.start_ms) + "-" + std::to_string(run.end_ms) + "; ";
  return text;
}

TEST(SpeakerRuns, FramesBecomeRunsInTimeOrderWithSilenceLeftAsGaps) {
  struct Case {
    const char* pattern;
    bool two_channel;
    const char* expected;
  };
  const Case cases[] = {
      {"", true, ""},
      {"....", true, ""},
      {"yy..oo", true, "You 0-40; Other 80-120; "},
      {"ybbo", true, "You 0-20; Both 20-60; Other 60-80; "},
      {".yyy", true, "You 20-80; "},
      {"oooo", true, "Other 0-80; "},
      {"yyyy", false, ""},  // one channel: voiced, but no sides to name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_text(speaker_runs(frames_of(c.pattern, c.two_channel))), c.expected) << c.pattern;
  }
}

std::string spans_text(const std::vector<SampleSpan>& spans) {
  std::string text;
  for (const auto& span : spans) text += std::to_string(span.begin / 16) + "-" + std::to_string(span.end / 16) + " ";
  return text;
}

TEST(VoicedSpans, VoicedFramesArePaddedClampedAndJoinedAcrossShortGaps) {
  struct Case {
    const char* name;
    std::string pattern;
    std::size_t samples;
    std::int64_t padding_ms, join_gap_ms;
    const char* expected;  // in ms
  };
  const std::string long_pause(100, '.');  // two seconds
  const Case cases[] = {
      {"nothing voiced", "......", 1920, 40, 100, ""},
      {"padding on both sides", "...yy...", 2560, 20, 0, "40-120 "},
      {"padding stops at the recording's ends", "yy..o", 1600, 100, 0, "0-100 "},
      {"a short gap is joined", "y..o", 1280, 0, 40, "0-80 "},
      {"a long gap is not", "y" + long_pause + "o", 16 * 20 * 102, 0, 1000, "0-20 2020-2040 "},
      {"the system side counts too", "..o..", 1600, 0, 0, "40-60 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans_text(voiced_spans(frames_of(c.pattern), c.samples, c.padding_ms, c.join_gap_ms)), c.expected)
        << c.name;
  }
}

TEST(SpanClock, TimesInTheJoinedSpansMapBackToTheRecording) {
  // 1-2 s and 5-5.5 s of the recording, heard as 0-1.5 s.
  const std::vector<SampleSpan> spans = {{16000, 32000}, {80000, 88000}};
  const SpanClock clock(spans);
  struct Case {
    std::int64_t joined_ms;
    std::int64_t start_ms;
    std::int64_t end_ms;
  };
  const Case cases[] = {
      {0, 1000, 1000},    {400, 1400, 1400},  {1000, 5000, 2000},  // the seam: a start goes on, an end stays
      {1200, 5200, 5200}, {1500, 5500, 5500}, {9000, 5500, 5500},  // past the end: the last span's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock.start_ms(c.joined_ms), c.start_ms) << c.joined_ms;
    EXPECT_EQ(clock.end_ms(c.joined_ms), c.end_ms) << c.joined_ms;
  }
}

TEST(TimelineLabels, MostVoicedFramesNameTheSideAndNoneMeansNoLabel) {
  struct Case {
    const char* pattern;
    std::int64_t start_ms, end_ms;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"yyyooo", 0, 120, "You"},                                   // a tie
      {"yyoooo", 0, 120, "Other"},     {"bbbyo.", 0, 120, "You"},  // both count for each side: 4 against 4, a tie
      {"oooooo", 40, 60, "Other"},     {"yy..oo", 40, 80, std::nullopt},  // silent frames only
      {"yy..oo", 30, 110, "Other"},     // 30 ms falls in frame 1 (20-40 ms), 110 ms in frame 5
      {"yyy", 200, 400, std::nullopt},  // beyond the timeline
      {"oy", 25, 25, "You"},            // an empty segment takes its frame
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_from_timeline(frames_of(c.pattern), c.start_ms, c.end_ms), c.expected)
        << c.pattern << " " << c.start_ms << "-" << c.end_ms;
  }
}

}  // namespace
}  // namespace corvane::transcribe
