/*
 * Tests the speaker-labelling helpers, each through a table of named cases whose name is printed
 * on failure. channel_baselines and label_from_channels compare each channel's loudness during a
 * segment with that channel's mean over the whole recording. clean_segment_text strips turn marks
 * and surrounding white space. label_segments turns raw segments, timed in 10 ms units, into
 * cleaned segments, either numbering speakers at turn marks or naming the side from a voice
 * timeline mapped through voiced spans. rejoin_split_characters repairs characters whose bytes are
 * split across segments.
 */
#include "transcribe/speakers.h"

#include <gtest/gtest.h>

namespace corvane::transcribe {
namespace {

// Frames at 0, 100, 200, ... with the given loudness pairs.
std::vector<EnergyFrame> frames_of(std::initializer_list<std::pair<float, float>> levels) {
  std::vector<EnergyFrame> frames;
  // Reading frames.size() before the push gives the frame's index, so frame i starts at i * 100
  // ms; each pair fills the mic and system loudness in that order.
  for (auto [mic, system] : levels) frames.push_back({static_cast<std::int64_t>(frames.size()) * 100, mic, system});
  return frames;
}

TEST(ChannelComparison, LabelsBySystemRatioAgainstMicRatioWithSilentChannelsDecidingFirst) {
  struct Case {
    const char* name;
    std::vector<EnergyFrame> frames;
    std::int64_t start_ms;
    std::int64_t end_ms;
    const char* expected;
  };
  // Worked ratios for the tie case: mic baseline (0.2 + 0.4 + 0) / 3 = 0.2, system the same, and
  // the frame at 100 gives 0.4 / 0.2 = 2 on both sides, so the tie goes to You. For the
  // louder-microphone case the baselines are mic 0.2 and system 0.5, so 0.3 / 0.2 = 1.5 beats 0.5
  // / 0.5 = 1. When no frame overlaps the segment, the answer is You even if the microphone is
  // silent.
  const Case cases[] = {
      {"no frames at all", {}, 0, 1000, "You"},
      {"system audio silent all along", frames_of({{0.2f, 0}, {0.0f, 0}, {0.1f, 0}}), 0, 300, "You"},
      {"system below the silence threshold", frames_of({{0.2f, 0.00005f}, {0.1f, 0.00009f}}), 0, 200, "You"},
      {"microphone silent, system not", frames_of({{0, 0.3f}, {0, 0.01f}}), 100, 200, "Other"},
      // Baselines mic 0.2, system 0.2; during the segment system is twice its baseline, mic at its own.
      {"system twice as loud relative to baseline", frames_of({{0.2f, 0.0f}, {0.2f, 0.4f}, {0.2f, 0.2f}}), 100, 200,
       "Other"},
      {"equal ratios are a tie: You", frames_of({{0.2f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.0f}}), 100, 200, "You"},
      {"microphone louder relative to its baseline", frames_of({{0.1f, 0.5f}, {0.3f, 0.5f}}), 100, 200, "You"},
      // Only frame 0 overlaps 0-100: mic dominates there, system later.
      {"0 to 100 ms overlaps only the frame at 0", frames_of({{0.5f, 0.1f}, {0.0f, 0.9f}}), 0, 100, "You"},
      // Starting at 100 does not overlap frame 0 (its end equals the start).
      {"starting at 100 ms leaves out the frame at 0", frames_of({{0.5f, 0.1f}, {0.0f, 0.9f}}), 100, 150, "Other"},
      {"segment past the last frame overlaps nothing", frames_of({{0.0f, 0.9f}, {0.0f, 0.9f}}), 5000, 6000, "You"},
      {"silent microphone does not matter without overlap", frames_of({{0.0f, 0.9f}}), 400, 500, "You"},
  };
  // The baselines come from the same frames the segment is judged against, as they would over a
  // whole recording.
  for (const auto& c : cases) {
    auto baselines = channel_baselines(c.frames);
    EXPECT_EQ(label_from_channels(c.frames, baselines, c.start_ms, c.end_ms), c.expected) << c.name;
  }
}

TEST(ChannelComparison, BaselinesAreTheMeansOverTheWholeRecording) {
  // Means are mic (0.1 + 0.3 + 0.2) / 3 and system (0.4 + 0 + 0.2) / 3, both 0.2; the tolerance
  // allows for float rounding in the sums.
  auto baselines = channel_baselines(frames_of({{0.1f, 0.4f}, {0.3f, 0.0f}, {0.2f, 0.2f}}));
  EXPECT_NEAR(baselines.mic, 0.2, 1e-7);
  EXPECT_NEAR(baselines.system, 0.2, 1e-7);
  // With no frames the baselines are zero, not the result of dividing by a count of zero.
  auto empty = channel_baselines({});
  EXPECT_EQ(empty.mic, 0.0);
  EXPECT_EQ(empty.system, 0.0);
}

TEST(SegmentText, SpeakerTurnMarksAreRemovedAndWhiteSpaceTrimmed) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  // Only the ends are trimmed, so removing marks from the middle leaves both neighbouring spaces
  // ("one  two"). A mark without its closing bracket is kept as it stands.
  const Case cases[] = {
      {" Hello there.", "Hello there."},
      {" Hello [SPEAKER_TURN]", "Hello"},
      {"[SPEAKER_TURN] one [SPEAKER_TURN] two", "one  two"},
      {"  [SPEAKER_TURN]  ", ""},
      {"[SPEAKER_TURN][SPEAKER_TURN]", ""},
      {"\t\n", ""},
      {"\xE3\x80\x80\xE3\x81\x93\xE3\x82\x93\xC2\xA0", "\xE3\x81\x93\xE3\x82\x93"},  // ideographic and no-break spaces
      {"[SPEAKER_TURN", "[SPEAKER_TURN"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_segment_text(c.raw), c.expected) << c.raw;
}

TEST(SegmentLabels, OneChannelNumbersSpeakersAtTurnMarksAndSkipsEmptySegments) {
  struct Case {
    const char* name;
    std::vector<RawSegment> raw;
    std::vector<std::string> expected;
  };
  // The fourth field marks a turn after that segment, so the following kept segment gets the next
  // number. A segment that cleans to nothing is dropped together with its turn mark, which is why
  // "c" stays Speaker 1.
  const Case cases[] = {
      {"no turn marks", {{" a", 0, 1}, {" b", 1, 2}, {" c", 2, 3}}, {"Speaker 1", "Speaker 1", "Speaker 1"}},
      {"turn after the second",
       {{" a", 0, 1}, {" b", 1, 2, true}, {" c", 2, 3}},
       {"Speaker 1", "Speaker 1", "Speaker 2"}},
      {"turn after every one",
       {{" a", 0, 1, true}, {" b", 1, 2, true}, {" c", 2, 3, true}},
       {"Speaker 1", "Speaker 2", "Speaker 3"}},
      {"an empty segment's turn mark does not count",
       {{" a", 0, 1}, {" [SPEAKER_TURN]  ", 1, 2, true}, {" c", 2, 3}},
       {"Speaker 1", "Speaker 1"}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) {
    // A null timeline and no spans select the one-channel mode, which labels by turn marks.
    auto segments = label_segments(c.raw, nullptr, {});
    std::vector<std::string> labels;
    // A missing label shows up as "(none)", so it cannot match any expected speaker name.
    for (const auto& segment : segments) labels.push_back(segment.speaker.value_or("(none)"));
    EXPECT_EQ(labels, c.expected) << c.name;
  }
}

TEST(SegmentLabels, TimesAreTenMillisecondUnitsAndTextIsCleaned) {
  std::vector<RawSegment> raw = {
      {" First part. [SPEAKER_TURN]", 150, 320, true}, {"   ", 320, 400}, {"Second", 400, 1000}};
  // Times are multiplied by ten (150 becomes 1500 ms). The blank middle segment is dropped, but
  // the first segment's turn still counts, so "Second" is Speaker 2.
  auto segments = label_segments(raw, nullptr, {});
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text, "First part.");
  EXPECT_EQ(segments[0].start_ms, 1500);
  EXPECT_EQ(segments[0].end_ms, 3200);
  EXPECT_EQ(segments[1].text, "Second");
  EXPECT_EQ(segments[1].start_ms, 4000);
  EXPECT_EQ(segments[1].end_ms, 10000);
  EXPECT_EQ(segments[1].speaker, "Speaker 2");
}

// A second of "You", a second of "Other", a silent second, a second of both.
VoiceActivity four_seconds(bool two_channel) {
  VoiceActivity voice{{}, two_channel};
  // Each mask fills 50 frames, which is one second at this timeline's frame length.
  for (std::uint8_t mask : {kMicVoice, kSystemVoice, std::uint8_t{0}, std::uint8_t(kMicVoice | kSystemVoice)}) {
    // A one-channel timeline has no sides, so any voice there is stored as microphone voice.
    voice.frames.insert(voice.frames.end(), 50, two_channel ? mask : std::uint8_t(mask ? kMicVoice : 0));
  }
  return voice;
}

TEST(SegmentLabels, TimesMapBackFromTheVoicedSpansAndTheTimelineNamesTheSide) {
  // Whisper heard 0-2.5 s and 3-4 s laid end to end.
  const std::vector<SampleSpan> spans = {{0, 40000}, {48000, 64000}};
  const std::vector<RawSegment> raw = {{" mine", 0, 90, true},
                                       {" theirs", 110, 190},
                                       {" half each", 50, 150},
                                       {" in the padding", 210, 250},
                                       {" after the seam", 250, 340}};
  struct Case {
    const char* name;
    bool two_channel;
    std::vector<std::string> expected;  // "text@start-end:speaker"
  };
  // Traced: " half each" covers 500-1500 ms, which is 25 frames of You and 25 of Other, a tie that
  // goes to You. " in the padding" lands in the silent second and is dropped. " after the seam"
  // starts at joined 2500 ms, the seam, so its start moves on to 3000, and its end of joined 3400
  // becomes 3900. It then sits in the second where both sides speak, another tie. In one channel,
  // the turn after " mine" makes every later kept segment Speaker 2.
  const Case cases[] = {
      {"two channels: the side with most voiced frames, a tie is You",
       true,
       {"mine@0-900:You", "theirs@1100-1900:Other", "half each@500-1500:You", "after the seam@3000-3900:You"}},
      {"one channel: voiced frames only keep the segment, turns number the speakers",
       false,
       {"mine@0-900:Speaker 1", "theirs@1100-1900:Speaker 2", "half each@500-1500:Speaker 2",
        "after the seam@3000-3900:Speaker 2"}},
  };
  for (const auto& c : cases) {
    const VoiceActivity voice = four_seconds(c.two_channel);
    std::vector<std::string> got;
    // Passing a timeline and spans switches from turn numbering to timeline labelling, with times
    // mapped back through the spans.
    for (const auto& segment : label_segments(raw, &voice, spans)) {
      got.push_back(segment.text + "@" + std::to_string(segment.start_ms) + "-" + std::to_string(segment.end_ms) + ":" +
                    segment.speaker.value_or("(none)"));
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvane::transcribe

namespace corvane::transcribe {
namespace {

// Wraps each text in an untimed segment with no turn, so the in-place rejoining can be checked on
// texts alone.
std::vector<std::string> texts_after_rejoining(std::vector<std::string> texts) {
  std::vector<RawSegment> raw;
  for (auto& text : texts) raw.push_back({std::move(text), 0, 0, false});
  rejoin_split_characters(raw);
  std::vector<std::string> result;
  for (auto& segment : raw) result.push_back(segment.text);
  return result;
}

TEST(SegmentText, CharactersSplitBetweenSegmentsAreRejoinedAndStrayBytesReplaced) {
  // "日" is E6 97 A5, "é" is C3 A9.
  struct Case {
    const char* name;
    std::vector<std::string> raw;
    std::vector<std::string> expected;
  };
  // Bytes of a character cut at a segment's end move to the front of the next segment, which can
  // leave the first segment empty. Bytes that cannot be joined, whether they sit at the last
  // segment's end, are stray continuation bytes, or cannot start a character, are each replaced by
  // the same three-byte sequence.
  const Case cases[] = {
      {"whole text untouched", {"olá", " 日本"}, {"olá", " 日本"}},
      {"three-byte character cut after one byte", {"今\xE6", "\x97\xA5 ok"}, {"今", "日 ok"}},
      {"cut after two bytes", {"\xE6\x97", "\xA5"}, {"", "日"}},
      {"two-byte character cut", {"caf\xC3", "\xA9!"}, {"caf", "é!"}},
      {"cut at the very end has nothing to join", {"a", "b\xE6\x97"}, {"a", "b\xEF\xBF\xBD"}},
      {"stray continuation byte", {"a\xA5z"}, {"a\xEF\xBF\xBDz"}},
      {"bytes that cannot start a character", {"x\xFF", "y"}, {"x\xEF\xBF\xBD", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_after_rejoining(c.raw), c.expected) << c.name;
}

}  // namespace
}  // namespace corvane::transcribe
