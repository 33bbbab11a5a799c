// The writer thread's side of the capture pipeline and the pure sample
// functions it uses. Runs on the writer thread (writer_loop) or anywhere
// (the pure functions); no locks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "audio/capture.h"
#include "audio/disk_space.h"

namespace corvane::audio {

namespace {

constexpr std::chrono::milliseconds kWriterWait{100};
// How far one side may run ahead before the other counts as gone and is
// padded with silence. Far beyond the few hundred milliseconds two live
// streams drift apart by, and beyond the seconds a stream arrives late when
// the machine is busy (Whisper on every core): silence padded for a side
// that was only late would push its audio out of step with the other's.
// Ten seconds of unpaired audio is under 2 MB.
constexpr std::uint32_t kMaxLeadSeconds = 10;

struct Buffers {
  std::vector<float> mic;
  std::vector<float> system;
  // When each stream's first sample was captured, until the two are aligned.
  std::optional<std::int64_t> mic_start_ns;
  std::optional<std::int64_t> system_start_ns;
  bool aligned = false;
  std::uint64_t frames_written = 0;
  util::SampleHandoff* live_feed = nullptr;
};

// The frames just written, to whoever listens live; the first `frames` of
// each buffer.
void post_written(Buffers& buffers, std::size_t frames, bool stereo) {
  if (buffers.live_feed) {
    auto mic = std::span<const float>(buffers.mic).first(frames);
    auto system = stereo ? std::span<const float>(buffers.system).first(frames) : std::span<const float>();
    buffers.live_feed->post(buffers.frames_written, mic, system);
  }
  buffers.frames_written += frames;
}

// The two streams rarely start at the same moment. Nothing is written before
// both have delivered, so the one that started later can still be moved back
// to its true place: it gets silence in front, as many samples as it started
// late. Pairing the first samples instead would shift it early for the whole
// recording.
void align_starts(Buffers& buffers, const AudioChunk& chunk, std::uint32_t sample_rate) {
  auto& start = chunk.is_system() ? buffers.system_start_ns : buffers.mic_start_ns;
  if (!start) start = chunk.first_sample_ns();
  if (!buffers.mic_start_ns || !buffers.system_start_ns) return;
  buffers.aligned = true;
  double late_seconds = static_cast<double>(*buffers.system_start_ns - *buffers.mic_start_ns) / 1e9;
  auto late_samples = static_cast<std::ptrdiff_t>(std::llround(late_seconds * static_cast<double>(sample_rate)));
  auto& later = late_samples > 0 ? buffers.system : buffers.mic;
  later.insert(later.begin(), static_cast<std::size_t>(late_samples > 0 ? late_samples : -late_samples), 0.0f);
}

void append(Buffers& buffers, const AudioChunk& chunk, bool resample, double ratio) {
  auto samples = chunk.samples();
  if (!chunk.is_system()) {
    buffers.mic.insert(buffers.mic.end(), samples.begin(), samples.end());
  } else if (resample) {
    auto resampled = resample_linear(samples, ratio);
    buffers.system.insert(buffers.system.end(), resampled.begin(), resampled.end());
  } else {
    buffers.system.insert(buffers.system.end(), samples.begin(), samples.end());
  }
}

// Writes as far as the buffers allow: in stereo only frames both sides have,
// after a side that fell silent (its stream died) has been padded.
WriterResult write_ready(WavEncoder& encoder, Buffers& buffers, bool stereo) {
  if (!stereo) {
    if (buffers.mic.empty()) return {};
    auto written = encoder.write_f32_samples(buffers.mic);
    post_written(buffers, buffers.mic.size(), stereo);
    buffers.mic.clear();
    return written;
  }
  // A side that never started is given its place from here on.
  if (pad_silent_side(buffers.mic, buffers.system, std::size_t{kMaxLeadSeconds} * encoder.sample_rate())) {
    buffers.aligned = true;
  }
  std::size_t frames = std::min(buffers.mic.size(), buffers.system.size());
  if (frames == 0) return {};
  auto interleaved = interleave_stereo(std::span(buffers.mic).first(frames), std::span(buffers.system).first(frames));
  auto written = encoder.write_f32_samples(interleaved);
  post_written(buffers, frames, stereo);
  buffers.mic.erase(buffers.mic.begin(), buffers.mic.begin() + static_cast<std::ptrdiff_t>(frames));
  buffers.system.erase(buffers.system.begin(), buffers.system.begin() + static_cast<std::ptrdiff_t>(frames));
  return written;
}

WriterResult finish(WavEncoder& encoder, Buffers& buffers, bool stereo) {
  if (auto flushed = flush_remaining(encoder, buffers.mic, buffers.system, stereo); !flushed) return flushed;
  return encoder.finalize();
}

}  // namespace

WriterThread::~WriterThread() {
  if (thread_.joinable()) thread_.detach();
}

WriterThread& WriterThread::operator=(WriterThread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    result_ = std::move(other.result_);
  }
  return *this;
}

WriterResult WriterThread::join() {
  if (!thread_.joinable()) return std::unexpected(std::string("Writer thread panicked"));
  thread_.join();
  try {
    return result_.get();
  } catch (...) {
    // Whatever escaped the writer (an allocation failure, say) ended it.
    return std::unexpected(std::string("Writer thread panicked"));
  }
}

WriterResult writer_loop(ChunkReceiver receiver, WavEncoder encoder, const Flag& stop_flag, const Flag& pause_flag,
                         bool stereo, bool resample, double ratio, LevelsHandler on_levels, DiskWatch* disk,
                         util::SampleHandoff* live_feed) {
  Buffers buffers;
  buffers.live_feed = live_feed;
  LevelMeter meter(encoder.sample_rate());
  auto take = [&](const AudioChunk& chunk) {
    if (on_levels) {
      if (auto levels = meter.add(chunk.samples(), chunk.is_system())) on_levels(*levels);
    }
    append(buffers, chunk, resample, ratio);
    if (stereo && !buffers.aligned) align_starts(buffers, chunk, encoder.sample_rate());
  };
  bool paused = false;
  while (true) {
    auto received = receiver.receive(kWriterWait);
    if (pause_flag->load() && !paused && stereo && buffers.aligned) {
      // Both sides start afresh at the resume, so neither may carry the
      // other's shortfall past the pause: a side whose device went away
      // and is opened again at the resume would otherwise be shifted early.
      pad_silent_side(buffers.mic, buffers.system, 0);
      if (auto written = write_ready(encoder, buffers, stereo); !written) return written;
    }
    paused = pause_flag->load();
    switch (received.status) {
      case ChunkReceiver::Status::Chunk:
        if (paused) break;
        take(*received.chunk);
        // A failed write ends the thread; dropping the encoder still patches
        // the sizes for what was written.
        if (auto written = write_ready(encoder, buffers, stereo); !written) return written;
        if (disk && disk->check() == DiskWatch::Verdict::Exhausted) {
          if (auto finished = finish(encoder, buffers, stereo); !finished) return finished;
          return std::unexpected(std::string(kDiskFullText));
        }
        break;
      case ChunkReceiver::Status::Timeout:
        if (!stop_flag->load()) break;
        while (ChunkPtr chunk = receiver.try_receive()) {
          if (!pause_flag->load()) take(*chunk);
        }
        return finish(encoder, buffers, stereo);
      case ChunkReceiver::Status::Closed: return finish(encoder, buffers, stereo);
    }
  }
}

WriterResult flush_remaining(WavEncoder& encoder, std::vector<float>& mic_buffer, std::vector<float>& system_buffer,
                             bool stereo) {
  WriterResult written;
  if (!stereo) {
    if (!mic_buffer.empty()) written = encoder.write_f32_samples(mic_buffer);
  } else if (!mic_buffer.empty() || !system_buffer.empty()) {
    std::size_t frames = std::max(mic_buffer.size(), system_buffer.size());
    mic_buffer.resize(frames, 0.0f);
    system_buffer.resize(frames, 0.0f);
    written = encoder.write_f32_samples(interleave_stereo(mic_buffer, system_buffer));
  }
  mic_buffer.clear();
  system_buffer.clear();
  return written;
}

bool pad_silent_side(std::vector<float>& mic_buffer, std::vector<float>& system_buffer, std::size_t max_lead) {
  auto& shorter = mic_buffer.size() < system_buffer.size() ? mic_buffer : system_buffer;
  std::size_t longer = std::max(mic_buffer.size(), system_buffer.size());
  if (longer - shorter.size() <= max_lead) return false;
  shorter.resize(longer, 0.0f);
  return true;
}

std::vector<float> resample_linear(std::span<const float> input, double ratio) {
  if (input.empty()) return {};
  double length = std::round(ratio * static_cast<double>(input.size()));
  if (!(length >= 1.0)) return {};
  std::vector<float> output(static_cast<std::size_t>(length));
  std::size_t last = input.size() - 1;
  for (std::size_t i = 0; i < output.size(); ++i) {
    double position = static_cast<double>(i) / ratio;
    auto k = static_cast<std::size_t>(position);
    if (k + 1 < input.size()) {
      auto fraction = static_cast<float>(position - static_cast<double>(k));
      output[i] = (1.0f - fraction) * input[k] + fraction * input[k + 1];
    } else {
      output[i] = input[std::min(k, last)];
    }
  }
  return output;
}

std::vector<float> interleave_stereo(std::span<const float> left, std::span<const float> right) {
  std::size_t frames = std::min(left.size(), right.size());
  std::vector<float> interleaved(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  return interleaved;
}

void mix_to_mono(std::span<const float> interleaved, std::size_t channels, std::span<float> mono) {
  auto divisor = static_cast<float>(channels);
  for (std::size_t frame = 0, start = 0; start < interleaved.size(); ++frame, start += channels) {
    std::size_t end = std::min(start + channels, interleaved.size());
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += interleaved[i];
    mono[frame] = sum / divisor;
  }
}

}  // namespace corvane::audio
