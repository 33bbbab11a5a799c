// start_capture and the capture callbacks. start_capture runs on the calling
// command's thread; the callbacks on the audio layer's threads (see capture.h).
#include "audio/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "audio/devices.h"
#include "audio/disk_space.h"
#include "util/log.h"

namespace corvane::audio {

namespace {

// Log target for every message from this file.
constexpr const char* kTarget = "corvane::audio::capture";

// When the first of `frames` frames that have just arrived was captured: the
// block ends now and lasts frames ÷ rate.
std::int64_t first_sample_time_ns(std::size_t frames, std::uint32_t sample_rate) {
  // steady_clock is used, so timestamps are monotonic and unaffected by wall-clock changes.
  auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Example: 480 frames at 48000 Hz give 10,000,000 ns, so the block is dated 10 ms before now.
  auto duration = static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / static_cast<double>(sample_rate));
  return now - duration;
}

platform::CaptureDataCallback capture_callback(const ChunkSender& sender, Flag stop_flag, Flag pause_flag,
                                               bool is_system, platform::StreamConfig config) {
  // Copied out of config, so the callback captures two plain values.
  std::size_t channels = config.channels;
  std::uint32_t sample_rate = config.sample_rate;
  return [sender, stop_flag = std::move(stop_flag), pause_flag = std::move(pause_flag), is_system, channels,
          sample_rate](std::span<const float> block) {
    // While stopped or paused, each arriving block is dropped instead of queued.
    if (stop_flag->load(std::memory_order_relaxed) || pause_flag->load(std::memory_order_relaxed)) return;
    // Rounds up, so a sample count that is not a multiple of channels still gets a frame for its
    // tail: 1001 samples on 2 channels make 501 frames.
    std::size_t frames = (block.size() + channels - 1) / channels;
    ChunkPtr chunk = AudioChunk::make(is_system, frames, first_sample_time_ns(frames, sample_rate));
    if (channels == 1) {
      // With one channel, frames equals block.size(), so the block fills the chunk exactly.
      std::copy(block.begin(), block.end(), chunk->samples().begin());
    } else {
      mix_to_mono(block, channels, chunk->samples());
    }
    // Each chunk carries its side and the time of its first frame to the writer through the shared
    // queue.
    sender.send(std::move(chunk));
  };
}

// Marks the side lost before its owner hears of it, so that a resume the
// owner's warning prompts finds it marked.
platform::CaptureErrorCallback stream_error_callback(CaptureSide side, Flag lost,
                                                     const StreamLostHandler& on_stream_lost) {
  return [side, lost = std::move(lost), on_stream_lost](const std::string& error) {
    log::error(kTarget, "Audio input stream error: {}", error);
    lost->store(true);
    // The handler is optional; without one, the loss is recorded only by the flag and the log.
    if (on_stream_lost) on_stream_lost(side);
  };
}

const Flag& lost_flag(const CaptureLink& link, CaptureSide side) {
  return side == CaptureSide::Microphone ? link.mic_lost : link.system_lost;
}

// A stopped stream on `device` feeding one side of `link`'s writer.
std::expected<std::unique_ptr<platform::CaptureStream>, std::string> build_side_stream(
    platform::AudioHost& host, const platform::AudioDeviceInfo& device, platform::StreamConfig config,
    const CaptureLink& link, CaptureSide side) {
  bool is_system = side == CaptureSide::SystemAudio;
  // The callbacks copy the link's sender and flags, so this stream feeds the same queue and obeys
  // the same stop and pause flags as the other side.
  auto stream = host.build_capture_stream(
      device, config, capture_callback(link.sender, link.stop_flag, link.pause_flag, is_system, config),
      stream_error_callback(side, lost_flag(link, side), link.on_stream_lost));
  if (!stream) return std::unexpected("Failed to build input stream: " + stream.error());
  return stream;
}

// The device of `direction` whose id is `device_id`, when there is one.
std::optional<platform::AudioDeviceInfo> find_device(platform::AudioHost& host, platform::DeviceDirection direction,
                                                     const std::optional<std::string>& device_id) {
  // With no id there is nothing to search, and chosen_or_default goes to the default.
  if (!device_id) return std::nullopt;
  auto devices = direction == platform::DeviceDirection::Input ? host.input_devices() : host.output_devices();
  // A failure to list devices counts as not found here; find_microphone reports that error itself.
  if (!devices) return std::nullopt;
  for (const auto& device : *devices) {
    // Devices are matched by device_stable_id, not by their position in the list.
    if (device_stable_id(host, device) == *device_id) return device;
  }
  return std::nullopt;
}

// The chosen device while it exists, otherwise the system's default.
std::expected<platform::AudioDeviceInfo, std::string> chosen_or_default(platform::AudioHost& host,
                                                                        platform::DeviceDirection direction,
                                                                        const std::optional<std::string>& device_id) {
  // A chosen device that is gone, or a listing that failed, falls back to the default without an
  // error.
  if (auto chosen = find_device(host, direction, device_id)) return *chosen;
  bool input = direction == platform::DeviceDirection::Input;
  auto device = input ? host.default_input_device() : host.default_output_device();
  // The default query either fails or finds no device (an empty optional); both cases end here
  // with a message.
  if (!device) return std::unexpected(device.error());
  if (!*device) {
    return std::unexpected(
        std::string(input ? "No default input device available" : "No default output device available"));
  }
  return **device;
}

std::expected<platform::AudioDeviceInfo, std::string> find_microphone(platform::AudioHost& host,
                                                                      const std::optional<std::string>& device_id) {
  // Unlike the system side, a chosen microphone that is missing is an error, not a fallback to the
  // default.
  if (!device_id) return chosen_or_default(host, platform::DeviceDirection::Input, std::nullopt);
  if (auto device = find_device(host, platform::DeviceDirection::Input, device_id)) return *device;
  // A listing failure is reported as that failure; otherwise the id simply matched no device.
  if (auto devices = host.input_devices(); !devices) return std::unexpected(devices.error());
  return std::unexpected("Mic device not found: " + *device_id);
}

struct SystemStream {
  std::unique_ptr<platform::CaptureStream> stream;
  platform::StreamConfig config;
};

// The stream on the chosen (or default) output device, or the warning why
// there is none.
std::expected<SystemStream, std::string> build_system_stream(platform::AudioHost& host, const CaptureLink& link,
                                                             const std::optional<std::string>& device_id) {
  auto device = chosen_or_default(host, platform::DeviceDirection::Output, device_id);
  if (!device) return std::unexpected(device.error());
  // The output device's own default format is used, so its rate may differ from the microphone's.
  auto config = host.default_config(*device);
  if (!config) return std::unexpected("Failed to get output device config: " + config.error());
  auto stream = build_side_stream(host, *device, *config, link, CaptureSide::SystemAudio);
  if (!stream) return std::unexpected(stream.error());
  return SystemStream{std::move(*stream), *config};
}

// A started stream feeding `side` of `link`, on the chosen device or the
// current default.
std::expected<std::unique_ptr<platform::CaptureStream>, std::string> open_side(
    platform::AudioHost& host, const CaptureLink& link, CaptureSide side, platform::StreamConfig config,
    const std::optional<std::string>& device_id) {
  auto direction =
      side == CaptureSide::Microphone ? platform::DeviceDirection::Input : platform::DeviceDirection::Output;
  // When reopening, the saved config is reused on whatever device matches now, which may be a new
  // default.
  auto device = chosen_or_default(host, direction, device_id);
  if (!device) return std::unexpected(device.error());
  auto stream = build_side_stream(host, *device, config, link, side);
  if (!stream) return stream;
  // A stream that fails to start is destroyed here, and its error is returned.
  if (auto started = (*stream)->start(); !started) return std::unexpected(started.error());
  return stream;
}

// A started stream in place of the dead one of `side`; null when it cannot
// be had, and the side stays lost. The side's mark is taken first, so that of
// two resumes at once only one opens it, and a new stream that dies at once
// marks it again.
std::unique_ptr<platform::CaptureStream> reopen_side(platform::AudioHost& host, CaptureLink& link, CaptureSide side,
                                                     platform::StreamConfig config,
                                                     const std::optional<std::string>& device_id) {
  const auto& lost = lost_flag(link, side);
  // exchange clears the mark and returns the old value, so a second caller sees false and returns
  // null, leaving the reopening to the first.
  if (!lost->exchange(false)) return nullptr;
  auto stream = open_side(host, link, side, config, device_id);
  if (stream) return std::move(*stream);
  log::warn(kTarget, "cannot reopen a lost stream: {}", stream.error());
  // The mark is restored on failure, so a later resume tries again.
  lost->store(true);
  return nullptr;
}

WriterThread start_writer(ChunkReceiver receiver, WavEncoder encoder, Flag stop_flag, Flag pause_flag, bool stereo,
                          bool resample, double ratio, WriteFailureHandler on_write_failure, LevelsHandler on_levels,
                          DiskWatch disk, std::shared_ptr<util::SampleHandoff> live_feed) {
  // The writer runs inside a packaged_task, so its result or failure reaches whoever later reads
  // the future.
  std::packaged_task<WriterResult()> task(
      [receiver = std::move(receiver), encoder = std::move(encoder), stop_flag = std::move(stop_flag),
       pause_flag = std::move(pause_flag), stereo, resample, ratio, on_write_failure = std::move(on_write_failure),
       on_levels = std::move(on_levels), disk = std::move(disk), live_feed = std::move(live_feed)]() mutable {
        // writer_loop has closed the file (sizes patched) by the time it returns.
        auto written = writer_loop(std::move(receiver), std::move(encoder), stop_flag, pause_flag, stereo, resample,
                                   ratio, std::move(on_levels), &disk, live_feed.get());
        // The feed is closed once writing ends, whether it succeeded or failed.
        if (live_feed) live_feed->close();
        // A failure after a stop was requested is not reported, so only a failure during recording
        // reaches the handler.
        if (!written && !stop_flag->load() && on_write_failure) on_write_failure(written.error());
        return written;
      });
  auto result = task.get_future();
  try {
    return WriterThread(std::thread(std::move(task)), std::move(result));
  } catch (const std::system_error& error) {
    log::error(kTarget, "Failed to start the writer thread: {}", error.what());
    std::abort();
  }
}

}  // namespace

// The microphone stream is built and started first, then the optional system stream, then the WAV
// file and the writer. An error at any step returns before the writer exists, and streams already
// made are destroyed along with the local capture.
std::expected<Capture, std::string> start_capture(const std::optional<std::string>& mic_device_id, bool capture_system,
                                                  const std::filesystem::path& path, Flag stop_flag, Flag pause_flag,
                                                  CaptureHandlers handlers,
                                                  const std::optional<std::string>& system_device_id) {
  auto host = platform::connect_default_audio_host();
  if (!host) return std::unexpected(host.error());

  auto microphone = find_microphone(**host, mic_device_id);
  if (!microphone) return std::unexpected(microphone.error());
  auto mic_config = (*host)->default_config(*microphone);
  if (!mic_config) return std::unexpected("Failed to get mic config: " + mic_config.error());

  // Both sides send into this one queue, and each chunk records whether it came from the system
  // side.
  auto [sender, receiver] = make_chunk_queue();
  // system_config starts empty and is set only once the system stream has started;
  // reopen_lost_sides uses it to tell whether there is a system side.
  auto link =
      std::make_shared<CaptureLink>(CaptureLink{std::move(sender), mic_device_id, system_device_id, stop_flag,
                                                pause_flag, *mic_config, std::nullopt, handlers.on_stream_lost});

  Capture capture;
  auto mic_stream = build_side_stream(**host, *microphone, *mic_config, *link, CaptureSide::Microphone);
  if (!mic_stream) return std::unexpected(mic_stream.error());
  capture.mic_stream = std::move(*mic_stream);
  if (auto started = capture.mic_stream->start(); !started) {
    return std::unexpected("Failed to start mic stream: " + started.error());
  }

  bool resample = false;
  double ratio = 1.0;
  if (capture_system) {
    auto system = build_system_stream(**host, *link, system_device_id);
    // A system side that cannot be built is not fatal: recording goes on in mono, with the warning
    // kept for the caller.
    if (!system) {
      log::warn(kTarget, "System audio capture unavailable: {}", system.error());
      capture.system_warning = system.error();
    } else {
      std::uint32_t mic_rate = mic_config->sample_rate;
      std::uint32_t system_rate = system->config.sample_rate;
      if (mic_rate == system_rate) {
        log::info(kTarget, "Mic and system audio both at {}Hz, no resampling needed", mic_rate);
      } else {
        resample = true;
        // Example: a mic at 48000 Hz and system audio at 44100 Hz give a ratio of about 1.0884.
        ratio = static_cast<double>(mic_rate) / static_cast<double>(system_rate);
        log::info(kTarget, "Sample rate mismatch: mic={}Hz, system={}Hz, resampling system audio (ratio={:.4f})",
                  mic_rate, system_rate, ratio);
      }
      // A system stream that builds but fails to start ends the whole capture, unlike one that
      // fails to build.
      if (auto started = system->stream->start(); !started) {
        return std::unexpected("Failed to start system audio stream: " + started.error());
      }
      capture.system_stream = std::move(system->stream);
      link->system_config = system->config;
    }
  }
  capture.link = std::move(link);

  // The channel count follows whether a system stream exists, not capture_system: 2 with one, 1
  // without.
  bool stereo = capture.system_stream != nullptr;
  // The file uses the mic rate; system audio is resampled to it when the rates differ.
  auto encoder = WavEncoder::create(path, mic_config->sample_rate, stereo ? 2 : 1);
  if (!encoder) return std::unexpected(encoder.error());

  // Counts two bytes per sample, so 48000 Hz stereo gives 48000 × 2 × 2 = 192000 bytes a second
  // for the disk watch.
  std::uint64_t bytes_per_second = std::uint64_t{mic_config->sample_rate} * (stereo ? 2 : 1) * 2;
  DiskWatch disk(path.parent_path(), bytes_per_second, std::move(handlers.on_low_disk));
  capture.writer = start_writer(std::move(receiver), std::move(*encoder), std::move(stop_flag), std::move(pause_flag),
                                stereo, resample, ratio, std::move(handlers.on_write_failure),
                                std::move(handlers.on_levels), std::move(disk), std::move(handlers.live_feed));
  capture.sample_rate = mic_config->sample_rate;
  capture.stereo = stereo;
  return capture;
}

ReopenedStreams reopen_lost_sides(CaptureLink& link) {
  ReopenedStreams reopened;
  // system_lost counts only when a system stream was set up; without system_config, its flag is
  // ignored.
  bool mic_lost = link.mic_lost->load();
  bool system_lost = link.system_config && link.system_lost->load();
  if (!mic_lost && !system_lost) return reopened;
  // A fresh host connection is made on each call, so device lookups see the current devices.
  auto host = platform::connect_default_audio_host();
  if (!host) {
    log::warn(kTarget, "cannot reopen a lost stream: {}", host.error());
    return reopened;
  }
  if (mic_lost) {
    reopened.mic_stream = reopen_side(**host, link, CaptureSide::Microphone, link.mic_config, link.mic_device_id);
  }
  if (system_lost) {
    reopened.system_stream =
        reopen_side(**host, link, CaptureSide::SystemAudio, *link.system_config, link.system_device_id);
  }
  // Each stream is null for a side that was not lost or could not be reopened; the caller takes
  // ownership of those that are set.
  return reopened;
}

}  // namespace corvane::audio
