#include "transcribe/voice.h"

#include <algorithm>
#include <cmath>

namespace corvane::transcribe {

namespace {

// A frame counts as speech this far above the noise floor…
constexpr double kSpeechMarginDb = 9.0;
// …and above this absolute level (about −55 dBFS: far below a voice at any
// usable microphone gain, well above the hiss of a muted input).
constexpr double kAbsoluteFloorDb = -55.0;
// The floor rises 1.25 dB a second under a steady sound, so a fan that
// starts up is taken as noise within seconds, while the pauses between
// words keep pulling it down during speech.
constexpr double kFloorRiseDb = 0.025;
constexpr double kFloorFallShare = 0.3;
// Three loud frames in a row start speech (a click or a knock does not);
// it ends 300 ms after the last loud frame.
constexpr int kOnsetFrames = 3;
constexpr int kHangoverFrames = 15;

// The quantile tracked, its step, and how far the local voice must rise
// above the far end's leftover echo.
constexpr double kLeakQuantile = 0.2;
constexpr double kLeakStepDb = 0.5;
constexpr double kLeakMarginDb = 10.0;

constexpr std::int64_t kSamplesPerMs = 16;
// The floor starts at the tenth percentile of the first five seconds.
constexpr std::size_t kStartFrames = 250;
constexpr std::size_t kStartPercentile = 10;

std::size_t frame_at(std::int64_t ms) {
  return static_cast<std::size_t>(std::max<std::int64_t>(0, ms) / kVoiceFrameMs);
}

const char* speaker_of(std::uint8_t mask) {
  switch (mask) {
    case kMicVoice: return "You";
    case kSystemVoice: return "Other";
    default: return "Both";
  }
}

}  // namespace

double VoiceDetector::level_db(std::span<const float> frame) {
  double sum = 0.0;
  for (float sample : frame) sum += static_cast<double>(sample) * sample;
  const double mean = frame.empty() ? 0.0 : sum / static_cast<double>(frame.size());
  // 10·log10, written with the natural logarithm.
  return 4.342944819032518 * std::log(mean + 1e-12);
}

double VoiceDetector::quiet_level_db(std::span<const float> samples) {
  std::vector<double> levels;
  for (std::size_t start = 0; start < samples.size() && levels.size() < kStartFrames; start += kVoiceFrameSamples) {
    levels.push_back(level_db(samples.subspan(start, std::min(kVoiceFrameSamples, samples.size() - start))));
  }
  if (levels.empty()) return kAbsoluteFloorDb;
  auto quiet = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() * kStartPercentile / 100);
  std::nth_element(levels.begin(), quiet, levels.end());
  return *quiet;
}

bool VoiceDetector::push(std::span<const float> frame, std::optional<double> ceiling_db) {
  const double level = level_db(frame);
  if (!started_) {
    floor_db_ = level;
    started_ = true;
  } else if (level < floor_db_) {
    floor_db_ += kFloorFallShare * (level - floor_db_);
  } else {
    floor_db_ += kFloorRiseDb;
  }
  const double threshold = std::max({floor_db_ + kSpeechMarginDb, kAbsoluteFloorDb, ceiling_db.value_or(-1e9)});
  loud_run_ = level > threshold ? loud_run_ + 1 : 0;
  if (loud_run_ >= kOnsetFrames) {
    hangover_ = kHangoverFrames;
    return true;
  }
  if (hangover_ > 0) {
    --hangover_;
    return true;
  }
  return false;
}

void EchoLeakTracker::observe(double mic_db, double system_db) {
  const double difference = mic_db - system_db;
  leak_db_ += difference > leak_db_ ? kLeakStepDb * kLeakQuantile : -kLeakStepDb * (1.0 - kLeakQuantile);
}

double EchoLeakTracker::ceiling_db(double system_db) const { return system_db + leak_db_ + kLeakMarginDb; }

std::vector<SpeakerRun> speaker_runs(const VoiceActivity& voice) {
  std::vector<SpeakerRun> runs;
  if (!voice.two_channel) return runs;
  std::uint8_t current = 0;
  for (std::size_t i = 0; i <= voice.frames.size(); ++i) {
    const std::uint8_t mask = i < voice.frames.size() ? voice.frames[i] & (kMicVoice | kSystemVoice) : 0;
    const auto time = static_cast<std::int64_t>(i) * kVoiceFrameMs;
    if (mask == current) continue;
    if (current != 0) runs.back().end_ms = time;
    if (mask != 0) runs.push_back({time, time, speaker_of(mask)});
    current = mask;
  }
  return runs;
}

std::vector<SampleSpan> voiced_spans(const VoiceActivity& voice, std::size_t sample_count, std::int64_t padding_ms,
                                     std::int64_t join_gap_ms) {
  const auto padding = static_cast<std::size_t>(padding_ms * kSamplesPerMs);
  const auto join_gap = static_cast<std::size_t>(join_gap_ms * kSamplesPerMs);
  std::vector<SampleSpan> spans;
  for (std::size_t i = 0; i < voice.frames.size(); ++i) {
    if (voice.frames[i] == 0) continue;
    std::size_t run_end = i;
    while (run_end < voice.frames.size() && voice.frames[run_end] != 0) ++run_end;
    const std::size_t begin = i * kVoiceFrameSamples > padding ? i * kVoiceFrameSamples - padding : 0;
    const std::size_t end = std::min(sample_count, run_end * kVoiceFrameSamples + padding);
    if (begin < end) {
      if (!spans.empty() && begin <= spans.back().end + join_gap) {
        spans.back().end = std::max(spans.back().end, end);
      } else {
        spans.push_back({begin, end});
      }
    }
    i = run_end;
  }
  return spans;
}

std::int64_t SpanClock::map(std::int64_t joined_ms, bool is_end) const {
  if (spans_.empty()) return joined_ms;
  const auto joined = static_cast<std::size_t>(std::max<std::int64_t>(0, joined_ms) * kSamplesPerMs);
  std::size_t offset = 0;
  for (const auto& span : spans_) {
    const std::size_t length = span.end - span.begin;
    const bool inside = is_end ? joined <= offset + length : joined < offset + length;
    if (inside) return static_cast<std::int64_t>((span.begin + joined - offset) / kSamplesPerMs);
    offset += length;
  }
  return static_cast<std::int64_t>(spans_.back().end / kSamplesPerMs);
}

VoicedCounts voiced_counts(const VoiceActivity& voice, std::int64_t start_ms, std::int64_t end_ms) {
  const std::size_t first = frame_at(start_ms);
  const std::size_t last = std::max(first + 1, frame_at(end_ms + kVoiceFrameMs - 1));
  VoicedCounts counts;
  for (std::size_t i = first; i < std::min(last, voice.frames.size()); ++i) {
    counts.mic += (voice.frames[i] & kMicVoice) ? 1 : 0;
    counts.system += (voice.frames[i] & kSystemVoice) ? 1 : 0;
  }
  return counts;
}

std::optional<std::string> label_from_timeline(const VoiceActivity& voice, std::int64_t start_ms, std::int64_t end_ms) {
  const VoicedCounts counts = voiced_counts(voice, start_ms, end_ms);
  if (counts.any() == 0) return std::nullopt;
  return counts.system > counts.mic ? "Other" : "You";
}

}  // namespace corvane::transcribe
