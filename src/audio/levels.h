// How loud each side of a recording is while it is made, for the level
// meters of the interface: the RMS of the microphone and of the system audio
// over each tenth of a second of microphone audio.
//
// Threads: a LevelMeter belongs to the writer thread; the handler is called
// there, so it must be quick (it sends one small event).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "protocol/events.h"

namespace corvane::audio {

// Each between 0 (silence) and 1 (a full-scale square wave).
struct Levels {
  float mic = 0.0f;
  float system = 0.0f;
};

using LevelsHandler = std::function<void(const Levels&)>;

// Sends each reading as "audio-levels" ({mic, system}), rounded to what a
// meter can show, so that ten a second stay small.
LevelsHandler send_levels(protocol::EventSink& events);

class LevelMeter {
 public:
  // Ten windows a second at this microphone rate.
  explicit LevelMeter(std::uint32_t mic_rate);

  // Adds a chunk of one side; the levels of the window that this chunk
  // completes, if it completes one. A side without samples in the window
  // reads as silence.
  std::optional<Levels> add(std::span<const float> samples, bool system);

 private:
  std::size_t window_;
  double mic_squares_ = 0.0;
  double system_squares_ = 0.0;
  std::size_t mic_count_ = 0;
  std::size_t system_count_ = 0;
};

}  // namespace corvane::audio
