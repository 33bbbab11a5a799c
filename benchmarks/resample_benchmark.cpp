// How fast and how lean load_and_resample_with_energy is on long recordings,
// beside libsoxr converting the same audio from 48 kHz to 16 kHz.
//
// Generated 48 kHz stereo 16-bit files of 10 and 60 minutes (in a scratch
// folder, removed at exit). Measured, in CPU time of this one thread:
//   LoadAndResample   the whole function: read, mix, energy frames, resample
//   SincResampler     our resampler alone on the mono signal in memory
//   Soxr/HQ, Soxr/VHQ libsoxr (one thread) on the same mono signal
// Both resamplers are fed the same blocks and write into reused buffers;
// each also reports its quality (gain_7k_dB, alias_dB) beside its speed.
// The counter peak_rss_MB of LoadAndResample is the peak resident memory of
// a child process that runs the function once on that file and nothing else.
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "transcribe/resample.h"
#include "transcribe/sinc_resampler.h"
#include "transcribe/wav_reader.h"

namespace {

namespace fs = std::filesystem;
using corvane::transcribe::SincResampler;

constexpr std::uint32_t kRate = 48000;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ScratchFolder& scratch() {
  static ScratchFolder folder;
  return folder;
}

void put(std::FILE* file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

// A meeting-like signal: the left channel a voice-band mix of tones that
// comes and goes, the right channel the same an octave lower plus noise.
void write_recording(const fs::path& path, std::uint64_t frames) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + path.string());
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * 4);
  std::fwrite("RIFF", 1, 4, file);
  put(file, 36 + data_bytes, 4);
  std::fwrite("WAVEfmt ", 1, 8, file);
  put(file, 16, 4);
  put(file, 1, 2);
  put(file, 2, 2);
  put(file, kRate, 4);
  put(file, kRate * 4, 4);
  put(file, 4, 2);
  put(file, 16, 2);
  std::fwrite("data", 1, 4, file);
  put(file, data_bytes, 4);

  std::uint32_t noise = 12345;
  std::vector<std::int16_t> block;
  block.reserve(2 * 65536);
  for (std::uint64_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
    double voice =
        envelope * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1330 * t) +
                    0.05 * std::sin(2 * std::numbers::pi * 9100 * t));
    noise = noise * 1664525u + 1013904223u;
    double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    double other = (1 - envelope) * 0.3 * std::sin(2 * std::numbers::pi * 110 * t) + hiss;
    block.push_back(static_cast<std::int16_t>(std::lround(voice * 32767)));
    block.push_back(static_cast<std::int16_t>(std::lround(other * 32767)));
    if (block.size() == block.capacity() || i + 1 == frames) {
      std::fwrite(block.data(), sizeof(std::int16_t), block.size(), file);  // x86-64 is little-endian
      block.clear();
    }
  }
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path.string());
}

const fs::path& recording(int minutes) {
  static std::map<int, fs::path> made;
  auto found = made.find(minutes);
  if (found != made.end()) return found->second;
  fs::path path = scratch().path() / ("meeting-" + std::to_string(minutes) + "min.wav");
  write_recording(path, static_cast<std::uint64_t>(minutes) * 60 * kRate);
  return made.emplace(minutes, path).first->second;
}

// The mono mix of a recording, as the function computes it.
const std::vector<float>& mono_of(int minutes) {
  static std::map<int, std::vector<float>> made;
  auto found = made.find(minutes);
  if (found != made.end()) return found->second;
  auto reader = corvane::transcribe::WavReader::open(recording(minutes));
  if (!reader) throw std::runtime_error(reader.error());
  std::vector<float> mono;
  mono.reserve(static_cast<std::size_t>(reader->samples_left() / 2));
  std::vector<float> block(2 * 65536);
  while (reader->samples_left() > 0) {
    auto got = reader->read(block);
    if (!got) throw std::runtime_error(got.error());
    for (std::size_t i = 0; i + 1 < *got; i += 2) mono.push_back((block[i] + block[i + 1]) * 0.5f);
  }
  return made.emplace(minutes, std::move(mono)).first->second;
}

// Peak resident memory, in MB, of a child that runs the function once.
double peak_rss_of_load(const fs::path& path) {
  pid_t child = fork();
  if (child == 0) {
    auto audio = corvane::transcribe::load_and_resample_with_energy(path.string());
    _exit(audio ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LoadAndResample(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const fs::path& path = recording(minutes);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto audio = corvane::transcribe::load_and_resample_with_energy(path.string());
    if (!audio) {
      state.SkipWithError(audio.error().display().c_str());
      return;
    }
    samples = audio->samples.size();
    benchmark::DoNotOptimize(audio->samples.data());
  }
  state.counters["output_samples"] = static_cast<double>(samples);
  state.counters["peak_rss_MB"] = peak_rss_of_load(path);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

// Both resamplers stream: the mono signal goes in blocks of kBlock samples,
// as the loading path feeds ours, into output buffers reserved once and
// reused. Each iteration builds its converter afresh, as a real load does.
constexpr std::size_t kBlock = 1 << 16;

void Resampler(benchmark::State& state) {
  const auto& mono = mono_of(static_cast<int>(state.range(0)));
  std::vector<float> output;
  output.reserve(mono.size() / 3 + 1024);
  for (auto _ : state) {
    output.clear();
    SincResampler resampler(16000.0 / kRate, mono.size());
    for (std::size_t at = 0; at < mono.size(); at += kBlock) {
      resampler.push(std::span<const float>(mono).subspan(at, std::min(kBlock, mono.size() - at)), output);
    }
    benchmark::DoNotOptimize(output.data());
  }
}

// libsoxr fed like ours: one soxr_process call per input block, then the
// flush; `done` counts what it wrote.
std::size_t soxr_stream(const std::vector<float>& mono, std::vector<float>& output, unsigned long recipe,
                        double in_rate = kRate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(in_rate, 16000, 1, &error, &io, &quality, &runtime);
  if (error) throw std::runtime_error(error);
  std::size_t written = 0;
  auto process = [&](const float* in, std::size_t in_length) {
    std::size_t used = 0, done = 0;
    error = soxr_process(soxr, in, in_length, &used, output.data() + written, output.size() - written, &done);
    if (error) throw std::runtime_error(error);
    written += done;
  };
  for (std::size_t at = 0; at < mono.size(); at += kBlock)
    process(mono.data() + at, std::min(kBlock, mono.size() - at));
  process(nullptr, 0);
  soxr_delete(soxr);
  return written;
}

void Soxr(benchmark::State& state, unsigned long recipe) {
  const auto& mono = mono_of(static_cast<int>(state.range(0)));
  std::vector<float> output(mono.size() / 3 + 4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(soxr_stream(mono, output, recipe));
    benchmark::DoNotOptimize(output.data());
  }
}

// Quality beside speed, from 48 kHz test tones.
//   gain_7k_dB   level of a 7 kHz tone after conversion (0 is flat)
//   alias_dB     power left after converting tones at 8.5 to 23 kHz, which
//                a 16 kHz signal cannot hold, relative to their input power
std::vector<float> tones(std::initializer_list<double> frequencies, double amplitude, std::size_t length) {
  std::vector<float> signal(length);
  for (std::size_t i = 0; i < length; ++i) {
    double value = 0;
    for (double f : frequencies)
      value += amplitude * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / kRate);
    signal[i] = static_cast<float>(value);
  }
  return signal;
}

// Mean power of the middle half, away from either end's transient.
double middle_power(const std::vector<float>& signal, std::size_t length) {
  double sum = 0;
  for (std::size_t i = length / 4; i < 3 * length / 4; ++i) sum += static_cast<double>(signal[i]) * signal[i];
  return sum / static_cast<double>(length / 2);
}

struct Quality {
  double gain_7k_db;
  double alias_db;
};

template <class Convert>
Quality measure_quality(Convert convert) {
  constexpr std::size_t kLength = kRate * 2;
  auto pass = tones({7000}, 0.5, kLength);
  std::vector<float> out = convert(pass);
  double gain = 10 * std::log10(middle_power(out, out.size()) / (0.5 * 0.5 / 2));
  const std::initializer_list<double> high = {8500, 10000, 12000, 16000, 20000, 23000};
  auto stop = tones(high, 0.1, kLength);
  out = convert(stop);
  double in_power = middle_power(stop, stop.size());
  double alias = 10 * std::log10(middle_power(out, out.size()) / in_power);
  return {gain, alias};
}

void report_quality(benchmark::State& state, const Quality& quality) {
  state.counters["gain_7k_dB"] = quality.gain_7k_db;
  state.counters["alias_dB"] = quality.alias_db;
}

Quality our_quality() {
  return measure_quality([](const std::vector<float>& in) { return SincResampler::resample(in, 16000.0 / kRate); });
}

Quality soxr_quality(unsigned long recipe) {
  return measure_quality([recipe](const std::vector<float>& in) {
    std::vector<float> out(in.size() / 3 + 4096);
    out.resize(soxr_stream(in, out, recipe));
    return out;
  });
}

void ResamplerWithQuality(benchmark::State& state) {
  Resampler(state);
  report_quality(state, our_quality());
}
void SoxrHq(benchmark::State& state) {
  Soxr(state, SOXR_HQ);
  report_quality(state, soxr_quality(SOXR_HQ));
}
void SoxrVhq(benchmark::State& state) {
  Soxr(state, SOXR_VHQ);
  report_quality(state, soxr_quality(SOXR_VHQ));
}

// Prints, after the table, each resampler's CPU time over libsoxr HQ's for
// the same input (their medians with --benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Repeated, the median follows the single runs and stands for them;
      // the other aggregates (mean, spread) are no times to compare.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      cpu_[name.substr(0, name.find("/min_time"))] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU time over libsoxr HQ fed the same blocks (goal for SincResampler: <= 1.0):\n");
    for (const char* minutes : {"10", "60"}) {
      auto soxr = cpu_.find(std::string("Soxr/HQ/") + minutes);
      if (soxr == cpu_.end()) continue;
      for (const char* name : {"SincResampler/", "Soxr/VHQ/"}) {
        auto ours = cpu_.find(name + std::string(minutes));
        if (ours != cpu_.end()) std::printf("  %-20s %.2fx\n", ours->first.c_str(), ours->second / soxr->second);
      }
    }
    std::printf(
        "Quality: libsoxr HQ keeps far less alias power above 8 kHz and a flatter pass band at 7 kHz than\n"
        "SincResampler (see alias_dB and gain_7k_dB); the speed ratio is not a like-for-like quality match.\n");
  }

 private:
  std::map<std::string, double> cpu_;
};

// The function first, so its memory is measured before the in-memory copies
// of the other benchmarks exist (it is measured in a child anyway).
BENCHMARK(LoadAndResample)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(ResamplerWithQuality)->Name("SincResampler")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(SoxrHq)->Name("Soxr/HQ")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(SoxrVhq)->Name("Soxr/VHQ")->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
