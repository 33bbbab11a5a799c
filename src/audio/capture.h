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
#include "util/sample_handoff.h"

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

enum class CaptureSide { Microphone, SystemAudio };

// Called on the audio layer's thread when a running stream ends on its own:
// its device went away (streams stay on their device rather than move). The
// writer then pads that side with silence, so the file keeps growing.
using StreamLostHandler = std::function<void(CaptureSide side)>;

// What it takes to open a side again once its stream has died: the writer's
// queue, the devices asked for, the format the writer expects from each side,
// and which sides have lost their stream (set on the audio layer's thread).
struct CaptureLink {
  ChunkSender sender;
  std::optional<std::string> mic_device_id;
  std::optional<std::string> system_device_id;
  Flag stop_flag;
  Flag pause_flag;
  platform::StreamConfig mic_config;
  std::optional<platform::StreamConfig> system_config;
  StreamLostHandler on_stream_lost;
  Flag mic_lost = make_flag();
  Flag system_lost = make_flag();
};

struct Capture {
  std::unique_ptr<platform::CaptureStream> mic_stream;
  std::unique_ptr<platform::CaptureStream> system_stream;
  WriterThread writer;
  // Why system audio could not be set up although it was asked for.
  std::optional<std::string> system_warning;
  std::shared_ptr<CaptureLink> link;
  // The file's format: the microphone's rate, and whether system audio is
  // its right channel.
  std::uint32_t sample_rate = 0;
  bool stereo = false;
};

// Called on the writer thread, after the file has been closed with what
// reached it, when a write fails while nobody has asked the recording to stop.
using WriteFailureHandler = std::function<void(const std::string& error)>;

// What a running capture tells its owner, each on the thread named.
struct CaptureHandlers {
  WriteFailureHandler on_write_failure;
  StreamLostHandler on_stream_lost;
  // On the writer thread, once, when less than an hour of recording still
  // fits on the disk.
  std::function<void()> on_low_disk;
  LevelsHandler on_levels;
  // Hears every frame as it is written to the file (left microphone, right
  // system audio), in the file's order and format; closed when the writer
  // ends. The writer only posts to it and never waits for it.
  std::shared_ptr<util::SampleHandoff> live_feed;
};

// The writer's error when it stopped to keep room for the database.
inline constexpr const char* kDiskFullText =
    "Recording stopped: the disk is almost full. What was recorded so far is kept.";

// Opens the microphone (`mic_device_id`, or the default input device) and,
// when `capture_system` is set, the output device `system_device_id` (the
// default output device when it is unset or gone); creates the WAV
// file at `path` and starts the writer. Failures are the texts the recording
// commands pass on; a WAV file that could not be set up is not left behind.
// `on_levels`, when given, hears the two sides' loudness ten times a second
// while audio is written (not while paused).
std::expected<Capture, std::string> start_capture(const std::optional<std::string>& mic_device_id, bool capture_system,
                                                  const std::filesystem::path& path, Flag stop_flag, Flag pause_flag,
                                                  CaptureHandlers handlers = {},
                                                  const std::optional<std::string>& system_device_id = {});

// The streams that replace the ones that died, each null when its side was
// not lost or could not be opened again.
struct ReopenedStreams {
  std::unique_ptr<platform::CaptureStream> mic_stream;
  std::unique_ptr<platform::CaptureStream> system_stream;
};

// Opens again, already started, each side of `link` whose stream died: on
// the device the recording asked for while it exists, otherwise on the
// current default, in the format the writer already expects (the audio
// server converts). A side that cannot be opened stays lost.
ReopenedStreams reopen_lost_sides(CaptureLink& link);

class DiskWatch;

// The body of the writer thread. With a disk watch, the file is finished
// and kDiskFullText returned once the disk has only the database's reserve.
// With a live feed, each written stretch of frames is posted to it.
WriterResult writer_loop(ChunkReceiver receiver, WavEncoder encoder, const Flag& stop_flag, const Flag& pause_flag,
                         bool stereo, bool resample, double ratio, LevelsHandler on_levels = {},
                         DiskWatch* disk = nullptr, util::SampleHandoff* live_feed = nullptr);

// Writes what is left in the two buffers at the end of a recording: in
// stereo the shorter side is padded with zeros. Empties both buffers.
WriterResult flush_remaining(WavEncoder& encoder, std::vector<float>& mic_buffer, std::vector<float>& system_buffer,
                             bool stereo);

// The two sides of a stereo recording are written frame by frame, so a side
// whose stream died would hold the other back for good. Once one side leads
// by more than `max_lead` samples, the other is padded with silence to match.
// Whether it padded.
bool pad_silent_side(std::vector<float>& mic_buffer, std::vector<float>& system_buffer, std::size_t max_lead);

// Linear interpolation to round(ratio × n) samples; each chunk on its own.
std::vector<float> resample_linear(std::span<const float> input, double ratio);

// left[0], right[0], left[1], right[1], … for the shorter length.
std::vector<float> interleave_stereo(std::span<const float> left, std::span<const float> right);

// Averages each frame of `channels` interleaved samples into `mono`, which
// holds ceil(size / channels) samples; a trailing incomplete frame is summed
// and divided by the full channel count too.
void mix_to_mono(std::span<const float> interleaved, std::size_t channels, std::span<float> mono);

}  // namespace corvane::audio
