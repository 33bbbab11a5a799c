// The capture pipeline: a microphone stream and, optionally, a stream of what
// the default output device plays, each mixed down to mono in its callback
// and queued to one writer thread, which brings the system audio to the
// microphone's rate, lines the two up by the capture time of their first
// samples, interleaves left = microphone, right = system audio and writes the
// WAV file.
//
// Threads: the capture callbacks run on the audio layer's threads and only
// read the two flags, mix down, allocate one chunk and send it (no lock). The
// writer thread alone owns the encoder and its two buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/chunk_queue.h"
#include "audio/encoder.h"
#include "audio/levels.h"
#include "platform/audio_io.h"

namespace corvane::audio {

using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag make_flag() { return std::make_shared<std::atomic<bool>>(false); }

using WriterResult = std::expected<void, std::string>;

// The writer thread of one recording. Dropping the handle without joining
// leaves the thread to finish on its own.
class WriterThread {
 public:
  WriterThread() = default;
  WriterThread(std::thread thread, std::future<WriterResult> result)
      : thread_(std::move(thread)), result_(std::move(result)) {}
  WriterThread(WriterThread&&) = default;
  // A running thread that is assigned over is left to finish on its own.
  WriterThread& operator=(WriterThread&& other) noexcept;
  ~WriterThread();

  bool joinable() const { return thread_.joinable(); }
  // Waits for the thread. A thread that ended by an exception reads as
  // "Writer thread panicked".
  WriterResult join();

 private:
  std::thread thread_;
  std::future<WriterResult> result_;
};

struct Capture {
  std::unique_ptr<platform::CaptureStream> mic_stream;
  std::unique_ptr<platform::CaptureStream> system_stream;
  WriterThread writer;
  // Why system audio could not be set up although it was asked for.
  std::optional<std::string> system_warning;
};

// Called on the writer thread, after the file has been closed with what
// reached it, when a write fails while nobody has asked the recording to stop.
using WriteFailureHandler = std::function<void(const std::string& error)>;

// Opens the microphone (`mic_device_id`, or the default input device) and,
// when `capture_system` is set, the default output device; creates the WAV
// file at `path` and starts the writer. Failures are the texts the recording
// commands pass on; a WAV file that could not be set up is not left behind.
// `on_levels`, when given, hears the two sides' loudness ten times a second
// while audio is written (not while paused).
std::expected<Capture, std::string> start_capture(const std::optional<std::string>& mic_device_id,
                                                  bool capture_system, const std::filesystem::path& path,
                                                  Flag stop_flag, Flag pause_flag,
                                                  WriteFailureHandler on_write_failure = {},
                                                  LevelsHandler on_levels = {});

// The body of the writer thread.
WriterResult writer_loop(ChunkReceiver receiver, WavEncoder encoder, Flag stop_flag, Flag pause_flag, bool stereo,
                         bool resample, double ratio, LevelsHandler on_levels = {});

// Writes what is left in the two buffers at the end of a recording: in
// stereo the shorter side is padded with zeros. Empties both buffers.
WriterResult flush_remaining(WavEncoder& encoder, std::vector<float>& mic_buffer, std::vector<float>& system_buffer,
                             bool stereo);

// Linear interpolation to round(ratio × n) samples; each chunk on its own.
std::vector<float> resample_linear(std::span<const float> input, double ratio);

// left[0], right[0], left[1], right[1], … for the shorter length.
std::vector<float> interleave_stereo(std::span<const float> left, std::span<const float> right);

// Averages each frame of `channels` interleaved samples into `mono`, which
// holds ceil(size / channels) samples; a trailing incomplete frame is summed
// and divided by the full channel count too.
void mix_to_mono(std::span<const float> interleaved, std::size_t channels, std::span<float> mono);

}  // namespace corvane::audio
