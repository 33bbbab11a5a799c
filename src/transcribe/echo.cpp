// Runs on a blocking worker thread; touches nothing but the samples given.
#include "transcribe/echo.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>

namespace corvane::transcribe {

namespace {

constexpr int kSampleRate = 16000;
// The adaptive filter spans 128 ms: the room's reverberation after the
// delay found, plus what that estimate may miss.
constexpr int kFilterLength = 2048;
// The echo is searched up to a quarter second late…
constexpr std::size_t kMaxEchoDelay = 4000;
// …and the reference is shifted 5 ms less than found, so a slightly long
// estimate never leaves the echo ahead of its reference.
constexpr std::size_t kDelaySafety = 80;

// GCC-PHAT: blocks of half a second, correlated through FFTs twice as long
// so the lags do not wrap; the first 40 blocks where the far end is heard
// are enough for a stable peak.
constexpr std::size_t kBlock = 8192;
constexpr std::size_t kFftSize = 2 * kBlock;
constexpr std::size_t kMaxBlocks = 40;
constexpr double kActiveBlockDb = -45.0;
// A PHAT peak stands far above the rest when there is an echo at all.
constexpr double kPeakToMean = 6.0;

// Working on a whole recording, the canceller can learn the room before it
// cleans anything: it is run over the first 30 s once, its output thrown
// away, so the first sentences are cleaned as well as the rest.
constexpr std::size_t kWarmUpSamples = std::size_t{30} * 16000;

// Over a whole recording the canceller works on 80 ms blocks, four voice
// frames: speexdsp splits its filter into fewer partitions than with 20 ms
// blocks, which costs less per sample for the same 128 ms of echo (an hour
// in 24 s of CPU instead of 28, the echo still 34 dB or more below the raw
// microphone). While recording it takes each 20 ms frame as it comes.
constexpr std::size_t kCancelBlock = 4 * kVoiceFrameSamples;

// The system channel's loudest frame over the last 320 ms bounds the echo
// still arriving in the microphone (delay plus reverberation).
constexpr std::size_t kEchoMemoryFrames = 16;

// A plain complex FFT over separate real and imaginary arrays (std::complex
// products call into the C runtime for their NaN rules).
void fft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = 2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
    const std::size_t half = length / 2;
    for (std::size_t k = 0; k < half; ++k) {
      const double w_re = std::cos(angle * static_cast<double>(k)), w_im = std::sin(angle * static_cast<double>(k));
      for (std::size_t i = k; i < n; i += length) {
        const double v_re = re[i + half] * w_re - im[i + half] * w_im;
        const double v_im = re[i + half] * w_im + im[i + half] * w_re;
        re[i + half] = re[i] - v_re;
        im[i + half] = im[i] - v_im;
        re[i] += v_re;
        im[i] += v_im;
      }
    }
  }
}

struct Spectrum {
  std::vector<double> re = std::vector<double>(kFftSize, 0.0);
  std::vector<double> im = std::vector<double>(kFftSize, 0.0);
};

Spectrum spectrum_of(std::span<const float> block) {
  Spectrum out;
  std::copy(block.begin(), block.end(), out.re.begin());
  fft(out.re, out.im, false);
  return out;
}

// Adds the phase of mic × conj(system), each bin weighted to unit size.
void add_phat(Spectrum& sum, const Spectrum& mic, const Spectrum& system) {
  for (std::size_t k = 0; k < kFftSize; ++k) {
    const double re = mic.re[k] * system.re[k] + mic.im[k] * system.im[k];
    const double im = mic.im[k] * system.re[k] - mic.re[k] * system.im[k];
    const double size = std::sqrt(re * re + im * im) + 1e-12;
    sum.re[k] += re / size;
    sum.im[k] += im / size;
  }
}

std::int16_t to_pcm(float sample) {
  const float scaled = std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
}

struct EchoFree {
  void operator()(SpeexEchoState* state) const { speex_echo_state_destroy(state); }
};
struct PreprocessFree {
  void operator()(SpeexPreprocessState* state) const { speex_preprocess_state_destroy(state); }
};

// speexdsp's canceller and its preprocessor, fed one block of `block`
// samples at a time.
class Canceller {
 public:
  explicit Canceller(std::size_t block)
      : echo_(speex_echo_state_init(static_cast<int>(block), kFilterLength)),
        preprocess_(speex_preprocess_state_init(static_cast<int>(block), kSampleRate)),
        near_(block),
        far_(block),
        out_(block) {
    int rate = kSampleRate;
    speex_echo_ctl(echo_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(preprocess_.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo_.get());
  }

  // Cleans one block of `mic` against `reference` (each at most a block)
  // and writes what comes back to `out`. The preprocessor hands each block
  // back one call late: `out` receives the block given the call before.
  void process(std::span<const float> mic, std::span<const float> reference, std::span<float> out) {
    for (std::size_t i = 0; i < near_.size(); ++i) {
      near_[i] = i < mic.size() ? to_pcm(mic[i]) : 0;
      far_[i] = i < reference.size() ? to_pcm(reference[i]) : 0;
    }
    speex_echo_cancellation(echo_.get(), near_.data(), far_.data(), out_.data());
    speex_preprocess_run(preprocess_.get(), out_.data());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(out_[i]) / 32767.0f;
  }

 private:
  std::unique_ptr<SpeexEchoState, EchoFree> echo_;
  std::unique_ptr<SpeexPreprocessState, PreprocessFree> preprocess_;
  std::vector<std::int16_t> near_, far_, out_;
};

// Both sides' speech, one frame at a time, the microphone judged against
// the echo the far end may still leave in it.
class TwoSidedDetector {
 public:
  TwoSidedDetector(std::optional<double> mic_floor_db, std::optional<double> system_floor_db)
      : mic_detector_(mic_floor_db), system_detector_(system_floor_db) {}

  std::uint8_t push(std::span<const float> mic, std::span<const float> system) {
    const double system_db = VoiceDetector::level_db(system);
    const bool system_voiced = system_detector_.push(system);
    recent_system_db_[next_++ % kEchoMemoryFrames] = system_db;
    const double loudest_recent = *std::max_element(recent_system_db_.begin(), recent_system_db_.end());
    std::optional<double> ceiling;
    if (system_voiced) ceiling = leak_.ceiling_db(loudest_recent);
    const bool mic_voiced = mic_detector_.push(mic, ceiling);
    if (system_voiced) leak_.observe(VoiceDetector::level_db(mic), system_db);
    return static_cast<std::uint8_t>((mic_voiced ? kMicVoice : 0) | (system_voiced ? kSystemVoice : 0));
  }

 private:
  VoiceDetector mic_detector_;
  VoiceDetector system_detector_;
  EchoLeakTracker leak_;
  std::array<double, kEchoMemoryFrames> recent_system_db_ = [] {
    std::array<double, kEchoMemoryFrames> levels;
    levels.fill(-120.0);
    return levels;
  }();
  std::size_t next_ = 0;
};

}  // namespace

std::size_t estimate_echo_delay(std::span<const float> mic, std::span<const float> system, std::size_t max_lag) {
  max_lag = std::min(max_lag, kBlock - 1);
  const std::size_t length = std::min(mic.size(), system.size());
  Spectrum sum;
  std::size_t blocks = 0;
  for (std::size_t start = 0; start + kBlock <= length && blocks < kMaxBlocks; start += kBlock) {
    const auto system_block = system.subspan(start, kBlock);
    if (VoiceDetector::level_db(system_block) < kActiveBlockDb) continue;
    add_phat(sum, spectrum_of(mic.subspan(start, kBlock)), spectrum_of(system_block));
    ++blocks;
  }
  if (blocks == 0) return 0;
  fft(sum.re, sum.im, true);
  std::size_t best = 0;
  double total = 0.0;
  for (std::size_t lag = 0; lag <= max_lag; ++lag) {
    total += std::abs(sum.re[lag]);
    if (sum.re[lag] > sum.re[best]) best = lag;
  }
  const double mean = total / static_cast<double>(max_lag + 1);
  return sum.re[best] > kPeakToMean * mean ? best : 0;
}

CleanedRecording clean_channels(std::vector<float> mic, std::span<const float> system) {
  CleanedRecording result;
  const std::size_t length = std::min(mic.size(), system.size());
  mic.resize(length);
  system = system.first(length);
  result.echo_delay = estimate_echo_delay(mic, system, kMaxEchoDelay);
  const std::size_t shift = result.echo_delay > kDelaySafety ? result.echo_delay - kDelaySafety : 0;

  Canceller canceller(kCancelBlock);
  std::array<float, kCancelBlock> reference{};
  // The reference for the block at `start`: the system channel `shift` earlier.
  auto reference_at = [&](std::size_t start) {
    for (std::size_t i = 0; i < kCancelBlock; ++i) {
      const std::size_t at = start + i;
      reference[i] = at >= shift && at - shift < length ? system[at - shift] : 0.0f;
    }
    return std::span<const float>(reference);
  };
  std::array<float, kCancelBlock> scratch{};
  for (std::size_t start = 0; start + kCancelBlock <= std::min(length, kWarmUpSamples); start += kCancelBlock) {
    std::copy_n(mic.begin() + static_cast<std::ptrdiff_t>(start), kCancelBlock, scratch.begin());
    canceller.process(scratch, reference_at(start), scratch);
  }

  // The detector reads the microphone as it was before cleaning to set its
  // quiet level, then the cleaned frames.
  TwoSidedDetector detector(VoiceDetector::quiet_level_db(mic), VoiceDetector::quiet_level_db(system));
  // Each block's cleaning comes back with the next call, so it is written
  // one block behind the input, and a quiet block at the end brings back
  // the last one: the cleaned microphone keeps its place beside the system
  // channel.
  std::span<float> previous;
  for (std::size_t start = 0; start < length; start += kCancelBlock) {
    const std::span<float> block(mic.data() + start, std::min(kCancelBlock, length - start));
    canceller.process(block, reference_at(start), previous);
    previous = block;
  }
  canceller.process({}, {}, previous);
  result.voice.two_channel = true;
  result.voice.frames.reserve(length / kVoiceFrameSamples + 1);
  for (std::size_t start = 0; start < length; start += kVoiceFrameSamples) {
    const std::size_t count = std::min(kVoiceFrameSamples, length - start);
    result.voice.frames.push_back(
        detector.push(std::span<const float>(mic.data() + start, count), system.subspan(start, count)));
  }
  for (std::size_t i = 0; i < length; ++i) mic[i] = (mic[i] + system[i]) * 0.5f;
  result.samples = std::move(mic);
  return result;
}

struct StreamingCleaner::State {
  Canceller canceller{kVoiceFrameSamples};
  TwoSidedDetector detector{std::nullopt, std::nullopt};
};

StreamingCleaner::StreamingCleaner() : state_(std::make_unique<State>()) {}
StreamingCleaner::~StreamingCleaner() = default;

std::uint8_t StreamingCleaner::push(std::span<float> mic, std::span<const float> system) {
  // While recording a frame comes back one frame (20 ms) late; close enough
  // for the live labels, and the stored pass places the voice exactly.
  state_->canceller.process(mic, system, mic);
  return state_->detector.push(mic, system);
}

VoiceActivity detect_voice(std::span<const float> samples) {
  VoiceActivity voice;
  VoiceDetector detector(VoiceDetector::quiet_level_db(samples));
  voice.frames.reserve(samples.size() / kVoiceFrameSamples + 1);
  for (std::size_t start = 0; start < samples.size(); start += kVoiceFrameSamples) {
    const std::size_t count = std::min(kVoiceFrameSamples, samples.size() - start);
    voice.frames.push_back(detector.push(samples.subspan(start, count)) ? kMicVoice : 0);
  }
  return voice;
}

}  // namespace corvane::transcribe
