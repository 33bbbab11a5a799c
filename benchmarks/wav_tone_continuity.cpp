// Whether a recording kept every sample of a steady tone on one channel
// (PulseAudio's sine source as the microphone): a dropped or repeated block
// breaks the sine's recurrence x[n] = 2·cos(w)·x[n−1] − x[n−2] at one spot,
// which a 16-bit file's rounding never does. With a tone whose period is no
// whole number of samples (433 Hz at 16 kHz: 36.95), any stretch shorter
// than a second that goes missing shows; a whole second shows in the file's
// length against the clock. The silence the stop pads the shorter side
// with at the end is no break. Prints one JSON object:
//   {frames, seconds, tone_from_s, breaks, first_break_s, tone_to_s}
// Run by tools/measure-live-recording.sh.
//   corvane-wav-tone-continuity FILE.wav CHANNEL FREQUENCY_HZ
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "transcribe/wav_reader.h"
#include "util/json.h"

namespace {

using corvane::Json;

// Above what a 16-bit file's rounding leaves (under 1e-4), below what a
// jump of the sine's phase by more than a few thousandths of a turn leaves.
constexpr double kBreakThreshold = 0.001;
constexpr std::size_t kBlockFrames = 16000;

struct Continuity {
  std::size_t frames = 0;
  std::size_t tone_from = 0;  // the first frame of the tone (a side that starts late is padded with silence)
  std::size_t breaks = 0;
  std::size_t first_break = 0;
  std::size_t last_break = 0;
  std::size_t last_sound = 0;  // the last frame that is not silence
};

Continuity check(corvane::transcribe::WavReader& reader, unsigned channel, double frequency) {
  const unsigned channels = reader.header().channels;
  const double twice_cos = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / reader.header().sample_rate);
  Continuity result;
  std::vector<float> block(kBlockFrames * channels);
  double before_last = 0.0, last = 0.0;
  std::size_t heard = 0;  // tone frames seen so far
  bool in_break = false;
  while (true) {
    auto got = reader.read(block);
    if (!got || *got == 0) break;
    for (std::size_t i = channel; i < *got; i += channels, ++result.frames) {
      const double sample = block[i];
      if (heard == 0 && sample == 0.0f) {
        result.tone_from = result.frames + 1;
        continue;
      }
      if (heard >= 2) {
        const bool broken = std::abs(sample - (twice_cos * last - before_last)) > kBreakThreshold;
        if (broken && !in_break) {
          if (result.breaks == 0) result.first_break = result.frames;
          result.last_break = result.frames;
          ++result.breaks;
        }
        in_break = broken;
      }
      if (sample != 0.0f) result.last_sound = result.frames;
      before_last = last;
      last = sample;
      ++heard;
    }
  }
  // The stop pads the side that ended first with silence to the other's
  // length: the tone's end, not a break.
  if (result.breaks > 0 && result.last_break > result.last_sound) --result.breaks;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE.wav CHANNEL FREQUENCY_HZ\n", argv[0]);
    return 2;
  }
  auto reader = corvane::transcribe::WavReader::open(argv[1]);
  if (!reader) {
    std::fprintf(stderr, "%s: %s\n", argv[1], reader.error().c_str());
    return 1;
  }
  const auto channel = static_cast<unsigned>(std::stoul(argv[2]));
  const double rate = reader->header().sample_rate;
  const auto found = check(*reader, channel, std::stod(argv[3]));
  Json out{{"frames", found.frames},
           {"seconds", static_cast<double>(found.frames) / rate},
           {"tone_from_s", static_cast<double>(found.tone_from) / rate},
           {"breaks", found.breaks},
           {"first_break_s", found.breaks ? Json(static_cast<double>(found.first_break) / rate) : Json(nullptr)},
           {"tone_to_s", static_cast<double>(found.last_sound + 1) / rate}};
  std::cout << out.dump() << std::endl;
  return 0;
}
