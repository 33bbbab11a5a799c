// Who speaks when: a voice-activity decision for every 20 ms frame of each
// recorded channel, the runs of "You" / "Other" / "Both" it makes, the
// voiced spans Whisper is given, and segment labels read from the frames.
// Pure functions and small stateful detectors; no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/records.h"

namespace corvane::transcribe {

inline constexpr std::int64_t kVoiceFrameMs = 20;
inline constexpr std::size_t kVoiceFrameSamples = 320;  // 20 ms at 16 kHz

// Bits of a frame's voice mask.
inline constexpr std::uint8_t kMicVoice = 1;     // the local user ("You"); the only side of a mono file
inline constexpr std::uint8_t kSystemVoice = 2;  // the far end ("Other")

struct VoiceActivity {
  std::vector<std::uint8_t> frames;  // one mask per 20 ms frame
  bool two_channel = false;          // the bits name sides; else kMicVoice only means "voiced"
};

// Speech on one channel, frame by frame, against a noise floor that follows
// the quietest frames down at once and drifts up slowly, so steady hum,
// fans and pink noise stay below it while a voice rises well above. A frame
// must also clear an absolute floor; a short hangover bridges the gaps
// between words.
class VoiceDetector {
 public:
  // `floor_db` is where the noise floor starts (see quiet_level_db); without
  // it, at the first frame's level.
  explicit VoiceDetector(std::optional<double> floor_db = std::nullopt)
      : floor_db_(floor_db.value_or(0.0)), started_(floor_db.has_value()) {}

  // `frame` is one 20 ms frame; `ceiling_db`, when given, is a level the
  // frame must also exceed (the echo left in a cleaned microphone).
  bool push(std::span<const float> frame, std::optional<double> ceiling_db = std::nullopt);

  static double level_db(std::span<const float> frame);
  // The level of the quieter frames of the first seconds: where the noise
  // floor starts, so speech from the very first frame is heard while steady
  // noise from the first frame is not.
  static double quiet_level_db(std::span<const float> samples);

 private:
  double floor_db_ = 0.0;
  bool started_ = false;
  int loud_run_ = 0;
  int hangover_ = 0;
};

// What of the far end's voice is still in the cleaned microphone: a low
// quantile of (microphone level − system level) over frames where the far
// end speaks. Speech by the local user during those frames lifts the
// difference only above the quantile, so it barely moves the estimate.
class EchoLeakTracker {
 public:
  void observe(double mic_db, double system_db);
  // The level the microphone must exceed to count as the local user, while
  // the far end is at `system_db`.
  double ceiling_db(double system_db) const;

 private:
  double leak_db_ = -30.0;
};

using SpeakerRun = db::SpeakerRun;

// The frames as runs in time order; silence is left as gaps.
std::vector<SpeakerRun> speaker_runs(const VoiceActivity& voice);

// Sample ranges at 16 kHz that Whisper hears: the voiced frames widened by
// `padding_ms` on each side, joined when less than `join_gap_ms` apart.
struct SampleSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::vector<SampleSpan> voiced_spans(const VoiceActivity& voice, std::size_t sample_count,
                                     std::int64_t padding_ms = 300, std::int64_t join_gap_ms = 1000);

// Times in the spans laid end to end, back to times in the recording.
class SpanClock {
 public:
  explicit SpanClock(std::span<const SampleSpan> spans) : spans_(spans) {}
  // A start belongs to the span that begins at a seam; an end to the one
  // that finishes there.
  std::int64_t start_ms(std::int64_t joined_ms) const { return map(joined_ms, false); }
  std::int64_t end_ms(std::int64_t joined_ms) const { return map(joined_ms, true); }

 private:
  std::int64_t map(std::int64_t joined_ms, bool is_end) const;
  std::span<const SampleSpan> spans_;
};

// Voiced frames of each side that overlap [start_ms, end_ms).
struct VoicedCounts {
  std::size_t mic = 0;
  std::size_t system = 0;
  std::size_t any() const { return mic + system; }
};
VoicedCounts voiced_counts(const VoiceActivity& voice, std::int64_t start_ms, std::int64_t end_ms);

// "You" or "Other": the side holding most of the voiced frames; a tie is
// "You". Nullopt when no frame of the stretch is voiced.
std::optional<std::string> label_from_timeline(const VoiceActivity& voice, std::int64_t start_ms, std::int64_t end_ms);

}  // namespace corvane::transcribe
