/*
 * LevelMeter sums squared samples for each side separately and closes a window only once enough
 * microphone samples have arrived, so system audio alone never yields a reading; send_levels turns
 * each reading into an event.
 */
#include "audio/levels.h"

#include <algorithm>
#include <cmath>

namespace corvane::audio {

namespace {

constexpr std::uint32_t kWindowsPerSecond = 10;

float rms(double squares, std::size_t count) {
  if (count == 0) return 0.0f;
  return std::clamp(std::sqrt(static_cast<float>(squares / static_cast<double>(count))), 0.0f, 1.0f);
}

}  // namespace

// At 48000 Hz a window is 4800 samples; a rate under 10 would give 0, so the window is at least
// one sample.
LevelMeter::LevelMeter(std::uint32_t mic_rate) : window_(std::max<std::uint32_t>(1, mic_rate / kWindowsPerSecond)) {}

std::optional<Levels> LevelMeter::add(std::span<const float> samples, bool system) {
  double squares = 0.0;
  for (float sample : samples) squares += static_cast<double>(sample) * sample;
  if (system) {
    system_squares_ += squares;
    system_count_ += samples.size();
    return std::nullopt;
  }
  mic_squares_ += squares;
  mic_count_ += samples.size();
  if (mic_count_ < window_) return std::nullopt;
  Levels levels{rms(mic_squares_, mic_count_), rms(system_squares_, system_count_)};
  mic_squares_ = system_squares_ = 0.0;
  mic_count_ = system_count_ = 0;
  return levels;
}

LevelsHandler send_levels(protocol::EventSink& events) {
  return [&events](const Levels& levels) {
    // Rounded to three decimals, so 0.12345 becomes 0.123.
    auto rounded = [](float level) { return std::round(static_cast<double>(level) * 1000.0) / 1000.0; };
    events.emit("audio-levels", Json{{"mic", rounded(levels.mic)}, {"system", rounded(levels.system)}});
  };
}

}  // namespace corvane::audio
