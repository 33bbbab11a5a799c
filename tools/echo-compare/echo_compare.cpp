// Measures two echo cancellers on the same generated calls: speexdsp as
// the product runs it (clean_channels: GCC-PHAT delay, 2048-tap filter,
// 80 ms blocks, a 30 s warm-up pass, the preprocessor after it) and the
// audio processing module of WebRTC (its AEC with the extended filter and
// delay-agnostic mode, and its noise suppressor, on 10 ms frames).
//
// The calls are made from the echo tests' own voices (tests/support/
// call_material): two espeak-ng voices in turns with overlaps and pauses;
// the far end on the system channel and, delayed, attenuated and
// reverberated by sox, added to the microphone with room noise. Built and run
// by tools/compare-echo-cancellers.sh; not part of the CMake build.
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include "support/call_material.h"
#include "transcribe/echo.h"

namespace {

constexpr std::size_t kRate = 16000;
constexpr float kVoiceRms = 0.05f;  // about −26 dBFS
constexpr std::size_t kWarmUpSamples = 30 * kRate;
constexpr std::size_t kWebRtcFrame = kRate / 100;  // 10 ms

std::size_t at_seconds(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// ---- Material -------------------------------------------------------------

using corvane::testing::add_at;
using corvane::testing::CallVoices;
using corvane::testing::pink_noise;
using corvane::testing::rms;
using corvane::testing::trimmed;

struct Turn {
  bool local;
  std::size_t line;
  double gap_s;  // after the previous turn's end; negative overlaps it
};
const std::vector<Turn> kTurns = {{false, 0, 1.0}, {true, 0, 0.6},  {false, 1, -0.5}, {true, 1, 0.8},  {false, 2, 0.5},
                                  {true, 2, 3.0},  {false, 3, 0.4}, {true, 3, -0.4},  {false, 4, 0.7}, {true, 4, 0.5}};

struct Utterance {
  bool local;
  std::size_t begin, end;  // as spoken; the echo follows later
};

struct Call {
  std::vector<float> mic, system;
  std::vector<float> local_alone;  // the local user's speech as the microphone has it, nothing else
  std::vector<Utterance> truth;
  std::size_t delay = 0;
};

struct Case {
  int delay_ms;
  double bleed_db;
};

// The turns said `rounds` times over, so the timing runs see a long call.
Call make_call(const CallVoices& voices, const Case& c, int rounds) {
  const float bleed = static_cast<float>(std::pow(10.0, c.bleed_db / 20.0));
  const std::size_t delay = static_cast<std::size_t>(c.delay_ms) * kRate / 1000;
  Call call;
  call.delay = delay;
  std::size_t cursor = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const Turn& turn : kTurns) {
      const auto gap = static_cast<std::ptrdiff_t>(turn.gap_s * kRate);
      const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cursor) + gap);
      const auto& dry = turn.local ? voices.local[turn.line] : voices.remote[turn.line];
      auto speech = trimmed(dry);
      const float gain = kVoiceRms / static_cast<float>(rms(speech));
      if (turn.local) {
        add_at(call.mic, at, speech, gain);
        add_at(call.local_alone, at, speech, gain);
      } else {
        add_at(call.system, at, speech, gain);
        const auto& room = voices.remote_in_the_room[turn.line];
        const auto offset = static_cast<std::size_t>(speech.data() - dry.data());
        std::span<const float> heard(room.data() + offset,
                                     std::min(room.size() - offset, speech.size() + at_seconds(0.3)));
        add_at(call.mic, at + delay, heard, gain * bleed);
      }
      call.truth.push_back({turn.local, at, at + speech.size()});
      cursor = at + speech.size();
    }
  }
  const std::size_t length = std::max(call.mic.size(), call.system.size()) + at_seconds(1.0);
  call.mic.resize(length, 0.0f);
  call.system.resize(length, 0.0f);
  call.local_alone.resize(length, 0.0f);
  const auto room_tone = pink_noise(length, 0.001f, 7);  // −60 dBFS
  for (std::size_t i = 0; i < length; ++i) call.mic[i] += room_tone[i];
  return call;
}

// ---- The two cancellers ---------------------------------------------------

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Cleaned {
  std::vector<float> mic;
  double cpu_s = 0.0;
};

// The product's path; the cleaned microphone is taken back out of the mix
// it returns (mic + system) / 2.
Cleaned with_speexdsp(const Call& call) {
  const double start = cpu_seconds();
  auto cleaned = corvane::transcribe::clean_channels(call.mic, call.system);
  Cleaned out{std::move(cleaned.samples), cpu_seconds() - start};
  for (std::size_t i = 0; i < out.mic.size(); ++i) out.mic[i] = 2.0f * out.mic[i] - call.system[i];
  return out;
}

std::int16_t to_pcm(float sample) {
  const float scaled = std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
}

void fill(webrtc::AudioFrame& frame, std::span<const float> samples) {
  frame.sample_rate_hz_ = static_cast<int>(kRate);
  frame.num_channels_ = 1;
  frame.samples_per_channel_ = kWebRtcFrame;
  for (std::size_t i = 0; i < kWebRtcFrame; ++i) frame.data_[i] = i < samples.size() ? to_pcm(samples[i]) : 0;
}

std::unique_ptr<webrtc::AudioProcessing> make_webrtc() {
  webrtc::Config config;
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  auto* aec = apm->echo_cancellation();
  aec->enable_drift_compensation(false);
  aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  aec->Enable(true);
  // speexdsp's preprocessor takes steady noise down by 15 dB by default;
  // the closest of WebRTC's levels.
  apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
  apm->noise_suppression()->Enable(true);
  return apm;
}

// Runs `apm` over [0, end) of the call; the cleaned frames go to `out` when given.
void run_webrtc(webrtc::AudioProcessing& apm, const Call& call, int delay_ms, std::size_t end, float* out) {
  webrtc::AudioFrame far, near;
  for (std::size_t start = 0; start < end; start += kWebRtcFrame) {
    const std::size_t count = std::min(kWebRtcFrame, end - start);
    fill(far, std::span<const float>(call.system).subspan(start, count));
    fill(near, std::span<const float>(call.mic).subspan(start, count));
    apm.ProcessReverseStream(&far);
    apm.set_stream_delay_ms(delay_ms);
    apm.ProcessStream(&near);
    if (!out) continue;
    for (std::size_t i = 0; i < count; ++i) out[start + i] = static_cast<float>(near.data_[i]) / 32767.0f;
  }
}

// The same help speexdsp gets: the delay found by GCC-PHAT, and a warm-up
// pass over the first 30 s whose output is thrown away.
Cleaned with_webrtc(const Call& call) {
  const double start = cpu_seconds();
  const std::size_t delay = corvane::transcribe::estimate_echo_delay(call.mic, call.system, 4000);
  const int delay_ms = static_cast<int>(delay * 1000 / kRate);
  auto apm = make_webrtc();
  run_webrtc(*apm, call, delay_ms, std::min(call.mic.size(), kWarmUpSamples), nullptr);
  Cleaned out{std::vector<float>(call.mic.size()), 0.0};
  run_webrtc(*apm, call, delay_ms, call.mic.size(), out.mic.data());
  out.cpu_s = cpu_seconds() - start;
  return out;
}

// ---- Scores ---------------------------------------------------------------

bool near_any(const Call& call, std::size_t i, bool local, std::size_t margin) {
  return std::any_of(call.truth.begin(), call.truth.end(), [&](const Utterance& u) {
    return u.local == local && i + margin >= u.begin && i < u.end + margin;
  });
}

// A canceller may hand its output back late (WebRTC's module by 13 ms
// here): the lag, up to 200 ms, at which the cleaned microphone best matches
// the local voice alone.
std::size_t output_latency(const Call& call, const std::vector<float>& cleaned) {
  std::size_t best = 0;
  double best_match = 0.0;
  for (std::size_t lag = 0; lag <= at_seconds(0.2); ++lag) {
    double match = 0.0;
    for (const auto& u : call.truth) {
      if (!u.local) continue;
      for (std::size_t i = u.begin; i < u.end && i + lag < cleaned.size(); ++i)
        match += static_cast<double>(cleaned[i + lag]) * call.local_alone[i];
    }
    if (match > best_match) best_match = match, best = lag;
  }
  return best;
}

// The cleaned microphone moved back into step with the recording.
std::vector<float> in_step(std::vector<float> cleaned, std::size_t latency) {
  cleaned.erase(cleaned.begin(), cleaned.begin() + static_cast<std::ptrdiff_t>(latency));
  cleaned.resize(cleaned.size() + latency, 0.0f);
  return cleaned;
}

struct Scores {
  double echo_attenuation_db;  // raw over cleaned where only the far end speaks
  double near_kept_db;         // cleaned over raw where only the local user speaks
  double double_talk_kept_db;  // the local voice's share of the cleaned microphone where both speak
};

bool echo_heard(const Call& call, std::size_t i) {
  return std::any_of(call.truth.begin(), call.truth.end(), [&](const Utterance& u) {
    return !u.local && i >= u.begin + call.delay && i < u.end + call.delay + at_seconds(0.3);
  });
}

// Where the local user speaks over the echo, the cleaned microphone projected
// on the local voice alone: the gain the canceller left it (0 dB: all kept),
// whatever echo remains beside it.
double double_talk_kept_db(const Call& call, const std::vector<float>& cleaned) {
  double along = 0.0, local = 0.0;
  for (const auto& u : call.truth) {
    if (!u.local) continue;
    for (std::size_t i = u.begin; i < u.end; ++i) {
      if (!echo_heard(call, i)) continue;
      along += static_cast<double>(cleaned[i]) * call.local_alone[i];
      local += static_cast<double>(call.local_alone[i]) * call.local_alone[i];
    }
  }
  return 20.0 * std::log10(std::max(along / std::max(local, 1e-20), 1e-6));
}

// Half a second around the other side's speech is left out, so the echo's
// tail and the onsets do not count on the wrong side.
Scores score(const Call& call, const std::vector<float>& cleaned) {
  const std::size_t margin = at_seconds(0.5);
  double echo_raw = 0, echo_left = 0, near_raw = 0, near_left = 0;
  for (const auto& u : call.truth) {
    for (std::size_t i = u.begin; i < u.end; ++i) {
      if (near_any(call, i, !u.local, margin)) continue;
      const double raw = static_cast<double>(call.mic[i]) * call.mic[i];
      const double left = static_cast<double>(cleaned[i]) * cleaned[i];
      (u.local ? near_raw : echo_raw) += raw;
      (u.local ? near_left : echo_left) += left;
    }
  }
  return {10.0 * std::log10(echo_raw / std::max(echo_left, 1e-20)),
          10.0 * std::log10(near_left / std::max(near_raw, 1e-20)), double_talk_kept_db(call, cleaned)};
}

}  // namespace

int main() {
  const CallVoices& voices = corvane::testing::call_voices();
  std::printf(
      "| delay | bleed | speexdsp echo attenuation | WebRTC echo attenuation | speexdsp near end kept "
      "| WebRTC near end kept "
      "| speexdsp double talk kept | WebRTC double talk kept |\n|---|---|---|---|---|---|---|---|\n");
  std::size_t latency[2] = {0, 0};
  for (int delay : {5, 30, 60}) {
    for (double bleed : {-3.0, -10.0, -20.0}) {
      const Call call = make_call(voices, {delay, bleed}, 1);
      const auto speex_out = with_speexdsp(call).mic;
      const auto webrtc_out = with_webrtc(call).mic;
      latency[0] = output_latency(call, speex_out);
      latency[1] = output_latency(call, webrtc_out);
      const Scores speex = score(call, in_step(speex_out, latency[0]));
      const Scores webrtc = score(call, in_step(webrtc_out, latency[1]));
      std::printf("| %d ms | %.0f dB | %.1f dB | %.1f dB | %+.1f dB | %+.1f dB | %+.1f dB | %+.1f dB |\n", delay, bleed,
                  speex.echo_attenuation_db, webrtc.echo_attenuation_db, speex.near_kept_db, webrtc.near_kept_db,
                  speex.double_talk_kept_db, webrtc.double_talk_kept_db);
      std::fflush(stdout);
    }
  }
  auto ms = [](std::size_t samples) { return static_cast<double>(samples) * 1000.0 / kRate; };
  std::printf("\nOutput latency (last case): speexdsp %.1f ms, WebRTC %.1f ms\n", ms(latency[0]), ms(latency[1]));
  // CPU time on a call long enough that the warm-up pass weighs as it does
  // in a real meeting: the turns said over and over, about ten minutes.
  const Call long_call = make_call(voices, {30, -10.0}, 16);
  const double hours = static_cast<double>(long_call.mic.size()) / kRate / 3600.0;
  const double speex_cpu = with_speexdsp(long_call).cpu_s;
  const double webrtc_cpu = with_webrtc(long_call).cpu_s;
  std::printf("\nCPU time per hour of stereo audio (%.1f min call, 30 ms, -10 dB): speexdsp %.1f s, WebRTC %.1f s\n",
              hours * 60.0, speex_cpu / hours, webrtc_cpu / hours);
  return 0;
}
