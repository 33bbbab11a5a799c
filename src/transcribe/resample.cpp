// Runs on a blocking worker thread; touches nothing but the file it reads.
#include "transcribe/resample.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "transcribe/sinc_resampler.h"
#include "transcribe/wav_reader.h"

namespace corvane::transcribe {

namespace {

// Samples read per block (rounded down to whole frames).
constexpr std::size_t kSamplesPerBlock = 1 << 17;

AppError read_failure(const std::string& reason) { return AppError::general("Failed to read WAV samples: " + reason); }

// Where mono samples go: straight into the result at 16 kHz, else through
// the resampler.
class MonoSink {
 public:
  // `length` is what the header declares and fixes the output positions;
  // memory is reserved only for what the file really holds (`on_disk`).
  MonoSink(std::uint32_t rate, std::uint64_t length, std::uint64_t on_disk, std::vector<float>& out) : out_(out) {
    std::uint64_t present = std::min(length, on_disk);
    if (rate == kWhisperSampleRate) {
      out_.reserve(static_cast<std::size_t>(present));
    } else {
      double ratio = static_cast<double>(kWhisperSampleRate) / static_cast<double>(rate);
      resampler_.emplace(ratio, length);
      out_.reserve(static_cast<std::size_t>(SincResampler::output_length(present, ratio)));
    }
  }

  void push(std::span<const float> mono) {
    if (resampler_) {
      resampler_->push(mono, out_);
    } else {
      out_.insert(out_.end(), mono.begin(), mono.end());
    }
  }

 private:
  std::vector<float>& out_;
  std::optional<SincResampler> resampler_;
};

// The file's frame at a position of the 16 kHz timeline.
std::uint64_t frame_at(std::uint64_t sample_16k, std::uint32_t rate) {
  return static_cast<std::uint64_t>(
      std::llround(static_cast<double>(sample_16k) * rate / static_cast<double>(kWhisperSampleRate)));
}

Result<ResampledAudio> load(const std::string& path, StereoMode stereo, std::uint64_t from_sample) {
  auto opened = WavReader::open(path);
  if (!opened) return fail(AppError::general("Failed to open WAV: " + opened.error()));
  WavReader& reader = *opened;
  const std::uint32_t channels = reader.header().channels;
  const std::uint32_t rate = reader.header().sample_rate;
  if (channels == 0) return fail(read_failure("the file declares no channels"));
  // Below 10 Hz a 100 ms frame holds no sample at all.
  if (rate < 10) return fail(read_failure("sample rate of " + std::to_string(rate) + " Hz is too low"));

  const std::uint64_t total = reader.header().sample_count;
  auto mono_of = [channels](std::uint64_t samples) {
    return channels == 2 ? samples / 2 : (samples + channels - 1) / channels;
  };
  const std::uint64_t skipped = std::min(mono_of(total), frame_at(from_sample, rate));
  if (skipped > 0) {
    if (auto moved = reader.skip_frames(skipped); !moved) return fail(read_failure(moved.error()));
  }
  const std::uint64_t mono_length = mono_of(total) - skipped;

  ResampledAudio result;
  const std::uint64_t on_disk = mono_of(reader.header().samples_on_disk);
  const std::uint64_t mono_on_disk = on_disk - std::min(skipped, on_disk);
  MonoSink sink(rate, mono_length, mono_on_disk, result.samples);
  std::optional<EnergyMeter> meter;
  if (channels == 2) meter.emplace(rate / 10);
  const bool apart = channels == 2 && stereo == StereoMode::KeepApart;
  std::optional<MonoSink> system_sink;
  if (apart) system_sink.emplace(rate, mono_length, mono_on_disk, result.system);

  const std::size_t frames_per_block = std::max<std::size_t>(1, kSamplesPerBlock / channels);
  std::vector<float> block(frames_per_block * channels);
  std::vector<float> mono(channels == 1 ? 0 : frames_per_block);
  std::vector<float> system(apart ? frames_per_block : 0);
  std::uint64_t mono_done = 0;
  while (reader.samples_left() > 0) {
    auto got = reader.read(block);
    if (!got) return fail(read_failure(got.error()));
    std::span<const float> samples(block.data(), *got);
    if (channels == 1) {
      sink.push(samples);
      continue;
    }
    std::size_t count = 0;
    if (channels == 2) {
      // A last unpaired sample is dropped.
      count = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() / 2, mono_length - mono_done));
      meter->add_pairs(samples.first(count * 2));
      if (apart) {
        for (std::size_t i = 0; i < count; ++i) mono[i] = samples[2 * i];
        for (std::size_t i = 0; i < count; ++i) system[i] = samples[2 * i + 1];
        system_sink->push(std::span<const float>(system.data(), count));
      } else {
        for (std::size_t i = 0; i < count; ++i) mono[i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
      }
    } else {
      // A short last group is still divided by the full channel count.
      count = (samples.size() + channels - 1) / channels;
      for (std::size_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (std::size_t c = i * channels; c < std::min<std::size_t>((i + 1) * channels, samples.size()); ++c) {
          sum += samples[c];
        }
        mono[i] = sum / static_cast<float>(channels);
      }
    }
    mono_done += count;
    sink.push(std::span<const float>(mono.data(), count));
  }
  if (meter) result.energy_frames = meter->take_frames();
  return result;
}

}  // namespace

void EnergyMeter::add_pairs(std::span<const float> interleaved) {
  const float length = static_cast<float>(frame_length_);
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    left_sum_ += interleaved[i] * interleaved[i];
    right_sum_ += interleaved[i + 1] * interleaved[i + 1];
    if (++filled_ == frame_length_) {
      auto index = static_cast<std::int64_t>(frames_.size());
      frames_.push_back({index * 100, std::sqrt(left_sum_ / length), std::sqrt(right_sum_ / length)});
      filled_ = 0;
      left_sum_ = 0.0f;
      right_sum_ = 0.0f;
    }
  }
}

Result<ResampledAudio> load_and_resample_with_energy(const std::string& path, StereoMode stereo,
                                                     std::uint64_t from_sample) {
  try {
    return load(path, stereo, from_sample);
  } catch (const std::bad_alloc&) {
    // A long recording at a high rate can ask for more than the machine has.
    return fail(AppError::general("Resampling failed: not enough memory"));
  }
}

}  // namespace corvane::transcribe
