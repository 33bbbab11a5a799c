// Turning raw Whisper segments into transcript segments: the text cleaned of
// speaker-turn marks, times in milliseconds, and a speaker label, either
// "You"/"Other" from the speaker timeline of the two recorded channels or
// "Speaker N" from Whisper's speaker-turn marks. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/resample.h"
#include "transcribe/voice.h"

namespace corvane::transcribe {

struct Segment {
  std::string text;
  std::optional<std::string> speaker;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

// A segment as whisper.cpp reports it: times in units of 10 ms.
struct RawSegment {
  std::string text;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  bool speaker_turn_next = false;
};

// Mean microphone and system loudness over a whole recording. The rule these
// feed (each channel against its own meeting-long mean) no longer labels
// transcripts: the far end's echo fools it. It stays as the yardstick the
// timeline is measured against.
struct ChannelBaselines {
  double mic = 0.0;
  double system = 0.0;
};

ChannelBaselines channel_baselines(std::span<const EnergyFrame> frames);

// "You" or "Other" for a segment, from the frames that overlap it compared
// with the baselines. `frames` are in time order, as measured.
std::string label_from_channels(std::span<const EnergyFrame> frames, const ChannelBaselines& baselines,
                                std::int64_t start_ms, std::int64_t end_ms);

// Whisper's segments end on token boundaries, which can fall inside a
// multi-byte character. The bytes of a character cut off at the end of one
// segment are moved to the start of the next, and whatever is still not
// UTF-8 becomes U+FFFD, so one split character never costs the transcript.
void rejoin_split_characters(std::vector<RawSegment>& raw);

// The text with every "[SPEAKER_TURN]" removed and white space trimmed.
std::string clean_segment_text(std::string_view text);

// Cleans, times and labels the segments in order, dropping those left
// empty. With voice activity, Whisper heard only `spans` laid end to end:
// times are mapped back to the recording and a segment with no voiced frame
// under it is dropped (Whisper writes stock phrases over silence). On a
// two-channel timeline the side with most voiced frames names the segment;
// otherwise speakers are numbered from 1 and a speaker-turn mark after a
// kept segment moves on to the next number.
std::vector<Segment> label_segments(std::span<const RawSegment> raw, const VoiceActivity* voice,
                                    std::span<const SampleSpan> spans);

}  // namespace corvane::transcribe
