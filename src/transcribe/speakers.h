// Turning raw Whisper segments into transcript segments: the text cleaned of
// speaker-turn marks, times in milliseconds, and a speaker label, either
// "You"/"Other" from the loudness of the two recorded channels or
// "Speaker N" from Whisper's speaker-turn marks. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/resample.h"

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

// Mean microphone and system loudness over a whole recording.
struct ChannelBaselines {
  double mic = 0.0;
  double system = 0.0;
};

ChannelBaselines channel_baselines(std::span<const EnergyFrame> frames);

// "You" or "Other" for a segment, from the frames that overlap it compared
// with the baselines. `frames` are in time order, as measured.
std::string label_from_channels(std::span<const EnergyFrame> frames, const ChannelBaselines& baselines,
                                std::int64_t start_ms, std::int64_t end_ms);

// The text with every "[SPEAKER_TURN]" removed and white space trimmed.
std::string clean_segment_text(std::string_view text);

// Cleans, times and labels the segments in order, dropping those left
// empty. With energy frames (a two-channel recording) the channels decide;
// without, speakers are numbered from 1 and a speaker-turn mark after a kept
// segment moves on to the next number.
std::vector<Segment> label_segments(std::span<const RawSegment> raw,
                                    const std::optional<std::vector<EnergyFrame>>& energy_frames);

}  // namespace corvane::transcribe
