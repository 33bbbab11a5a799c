// The recording's writer path at 48 kHz: what the capture callbacks do to a
// block (mix-down of a two-channel stream, one chunk), and what the writer
// thread does with it (queue, interleave, convert, write, finalise).
// Items are stereo frames written; the target is far above 48000 per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "audio/capture.h"
#include "audio/chunk_queue.h"

namespace corvane::audio {
namespace {

constexpr std::size_t kBlockFrames = 960;  // 20 ms at 48 kHz
constexpr std::size_t kBlocks = 3000;      // one minute

// Beside the benchmark program, on the disk the build lives on: a recording
// goes to a real file, not to memory.
std::filesystem::path scratch_file() {
  return std::filesystem::canonical("/proc/self/exe").parent_path() / "corvane-writer-bench.wav";
}

void BM_CallbackMixdown(benchmark::State& state) {
  auto [sender, receiver] = make_chunk_queue();
  std::vector<float> block(kBlockFrames * 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.01f);
  for (auto _ : state) {
    ChunkPtr chunk = AudioChunk::make(true, kBlockFrames);
    mix_to_mono(block, 2, chunk->samples());
    sender.send(std::move(chunk));
    if (auto got = receiver.try_receive()) benchmark::DoNotOptimize(got->samples()[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlockFrames));
}
BENCHMARK(BM_CallbackMixdown);

// One minute of microphone and system audio through writer_loop; `resample`
// takes the system audio from 44.1 kHz.
void BM_WriterMinute(benchmark::State& state) {
  bool resample = state.range(0) != 0;
  double ratio = resample ? 48000.0 / 44100.0 : 1.0;
  std::size_t system_frames = resample ? 882 : kBlockFrames;
  auto path = scratch_file();
  for (auto _ : state) {
    state.PauseTiming();
    auto [sender, receiver] = make_chunk_queue();
    for (std::size_t b = 0; b < kBlocks; ++b) {
      auto mic = AudioChunk::make(false, kBlockFrames);
      auto system = AudioChunk::make(true, system_frames);
      std::fill(mic->samples().begin(), mic->samples().end(), 0.25f);
      std::fill(system->samples().begin(), system->samples().end(), -0.25f);
      sender.send(std::move(mic));
      sender.send(std::move(system));
    }
    { auto closed = std::move(sender); }
    auto encoder = WavEncoder::create(path, 48000, 2);
    state.ResumeTiming();
    auto result =
        writer_loop(std::move(receiver), std::move(*encoder), make_flag(), make_flag(), true, resample, ratio);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlockFrames * kBlocks));
}
BENCHMARK(BM_WriterMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::audio
