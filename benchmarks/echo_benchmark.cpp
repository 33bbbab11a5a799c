// How fast the microphone channel is cleaned of the far end's echo and both
// sides' speech found (clean_channels: the delay search, speexdsp's echo
// canceller and preprocessor, the voice detectors), on 10 and 60 minutes of
// 16 kHz stereo in memory. The target is an hour in at most 30 s of CPU.
//
// The audio is made here: the far end is pink noise that comes and goes
// like speech (2 s on, 1 s off), heard by the microphone 30 ms later, 6 dB
// quieter and smeared by a short decaying tail, under the local user's own
// bursts and a little room noise. What is measured is the CPU time of this
// one thread; the counter realtime_x is audio time over that CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "transcribe/echo.h"

namespace {

constexpr std::size_t kRate = 16000;

std::vector<float> pink(std::size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::vector<float> out(samples);
  float b0 = 0, b1 = 0, b2 = 0;
  for (auto& sample : out) {
    const float w = white(random);
    b0 = 0.99765f * b0 + w * 0.0990460f;
    b1 = 0.96300f * b1 + w * 0.2965164f;
    b2 = 0.57000f * b2 + w * 1.0526913f;
    sample = (b0 + b1 + b2 + w * 0.1848f) * 0.02f;
  }
  return out;
}

// Speech-like bursts: `on` seconds of sound in every `period`, from `phase`.
void gate(std::vector<float>& samples, double on, double period, double phase) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate + phase, period);
    if (t >= on) samples[i] = 0.0f;
  }
}

struct Stereo {
  std::vector<float> mic, system;
};

Stereo make_call(std::size_t minutes) {
  const std::size_t length = minutes * 60 * kRate;
  Stereo call{pink(length, 1), pink(length, 2)};
  gate(call.system, 2.0, 3.0, 0.0);
  gate(call.mic, 1.0, 7.0, 2.5);
  const std::size_t delay = 30 * kRate / 1000;
  const float taps[] = {0.5f, 0.2f, 0.1f, 0.05f};
  auto noise = pink(length, 3);
  for (std::size_t i = 0; i < length; ++i) {
    float echo = 0.0f;
    for (std::size_t k = 0; k < std::size(taps); ++k) {
      const std::size_t lag = delay + k * 40;
      if (i >= lag) echo += taps[k] * call.system[i - lag];
    }
    call.mic[i] += echo + noise[i] * 0.02f;
  }
  return call;
}

void BM_CleanChannels(benchmark::State& state) {
  const auto minutes = static_cast<std::size_t>(state.range(0));
  const Stereo call = make_call(minutes);
  for (auto _ : state) {
    auto cleaned = corvane::transcribe::clean_channels(call.mic, call.system);
    benchmark::DoNotOptimize(cleaned.samples.data());
  }
  const double audio_seconds = static_cast<double>(minutes) * 60.0;
  state.counters["realtime_x"] =
      benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CleanChannels)->Name("CleanChannels")->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
