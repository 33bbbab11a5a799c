// start_capture and the capture callbacks. start_capture runs on the calling
// command's thread; the callbacks on the audio layer's threads (see capture.h).
#include "audio/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "util/log.h"
#include "audio/devices.h"
#include "audio/disk_space.h"

namespace corvane::audio {

namespace {

constexpr const char* kTarget = "corvane::audio::capture";

// When the first of `frames` frames that have just arrived was captured: the
// block ends now and lasts frames ÷ rate.
std::int64_t first_sample_time_ns(std::size_t frames, std::uint32_t sample_rate) {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
  auto duration = static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / static_cast<double>(sample_rate));
  return now - duration;
}

platform::CaptureDataCallback capture_callback(const ChunkSender& sender, Flag stop_flag, Flag pause_flag,
                                               bool is_system, platform::StreamConfig config) {
  std::size_t channels = config.channels;
  std::uint32_t sample_rate = config.sample_rate;
  return [sender, stop_flag = std::move(stop_flag), pause_flag = std::move(pause_flag), is_system, channels,
          sample_rate](std::span<const float> block) {
    if (stop_flag->load(std::memory_order_relaxed) || pause_flag->load(std::memory_order_relaxed)) return;
    std::size_t frames = (block.size() + channels - 1) / channels;
    ChunkPtr chunk = AudioChunk::make(is_system, frames, first_sample_time_ns(frames, sample_rate));
    if (channels == 1) {
      std::copy(block.begin(), block.end(), chunk->samples().begin());
    } else {
      mix_to_mono(block, channels, chunk->samples());
    }
    sender.send(std::move(chunk));
  };
}

platform::CaptureErrorCallback stream_error_callback(CaptureSide side, const StreamLostHandler& on_stream_lost) {
  return [side, on_stream_lost](const std::string& error) {
    log::error(kTarget, "Audio input stream error: {}", error);
    if (on_stream_lost) on_stream_lost(side);
  };
}

std::expected<platform::AudioDeviceInfo, std::string> find_microphone(platform::AudioHost& host,
                                                                     const std::optional<std::string>& device_id) {
  if (device_id) {
    auto devices = host.input_devices();
    if (!devices) return std::unexpected(devices.error());
    for (const auto& device : *devices) {
      if (device_stable_id(host, device) == *device_id) return device;
    }
    return std::unexpected("Mic device not found: " + *device_id);
  }
  auto device = host.default_input_device();
  if (!device) return std::unexpected(device.error());
  if (!*device) return std::unexpected(std::string("No default input device available"));
  return **device;
}

struct SystemStream {
  std::unique_ptr<platform::CaptureStream> stream;
  platform::StreamConfig config;
};

// The stream on the default output device, or the warning why there is none.
std::expected<SystemStream, std::string> build_system_stream(platform::AudioHost& host, const ChunkSender& sender,
                                                             const Flag& stop_flag, const Flag& pause_flag,
                                                             const StreamLostHandler& on_stream_lost) {
  auto device = host.default_output_device();
  if (!device) return std::unexpected(device.error());
  if (!*device) return std::unexpected(std::string("No default output device available"));
  auto config = host.default_config(**device);
  if (!config) return std::unexpected("Failed to get output device config: " + config.error());
  auto stream = host.build_capture_stream(**device, *config,
                                          capture_callback(sender, stop_flag, pause_flag, true, *config),
                                          stream_error_callback(CaptureSide::SystemAudio, on_stream_lost));
  if (!stream) return std::unexpected("Failed to build input stream: " + stream.error());
  return SystemStream{std::move(*stream), *config};
}

WriterThread start_writer(ChunkReceiver receiver, WavEncoder encoder, Flag stop_flag, Flag pause_flag, bool stereo,
                          bool resample, double ratio, WriteFailureHandler on_write_failure,
                          LevelsHandler on_levels, DiskWatch disk) {
  std::packaged_task<WriterResult()> task([receiver = std::move(receiver), encoder = std::move(encoder),
                                           stop_flag = std::move(stop_flag), pause_flag = std::move(pause_flag),
                                           stereo, resample, ratio, on_write_failure = std::move(on_write_failure),
                                           on_levels = std::move(on_levels), disk = std::move(disk)]() mutable {
    // writer_loop has closed the file (sizes patched) by the time it returns.
    auto written = writer_loop(std::move(receiver), std::move(encoder), stop_flag, std::move(pause_flag), stereo,
                               resample, ratio, std::move(on_levels), &disk);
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

std::expected<Capture, std::string> start_capture(const std::optional<std::string>& mic_device_id,
                                                  bool capture_system, const std::filesystem::path& path,
                                                  Flag stop_flag, Flag pause_flag,
                                                  CaptureHandlers handlers) {
  const auto& on_stream_lost = handlers.on_stream_lost;
  auto host = platform::connect_default_audio_host();
  if (!host) return std::unexpected(host.error());

  auto microphone = find_microphone(**host, mic_device_id);
  if (!microphone) return std::unexpected(microphone.error());
  auto mic_config = (*host)->default_config(*microphone);
  if (!mic_config) return std::unexpected("Failed to get mic config: " + mic_config.error());

  auto [sender, receiver] = make_chunk_queue();

  Capture capture;
  auto mic_stream = (*host)->build_capture_stream(
      *microphone, *mic_config, capture_callback(sender, stop_flag, pause_flag, false, *mic_config),
      stream_error_callback(CaptureSide::Microphone, on_stream_lost));
  if (!mic_stream) return std::unexpected("Failed to build input stream: " + mic_stream.error());
  capture.mic_stream = std::move(*mic_stream);
  if (auto started = capture.mic_stream->start(); !started) {
    return std::unexpected("Failed to start mic stream: " + started.error());
  }

  bool resample = false;
  double ratio = 1.0;
  if (capture_system) {
    auto system = build_system_stream(**host, sender, stop_flag, pause_flag, on_stream_lost);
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
        ratio = static_cast<double>(mic_rate) / static_cast<double>(system_rate);
        log::info(kTarget, "Sample rate mismatch: mic={}Hz, system={}Hz, resampling system audio (ratio={:.4f})",
                  mic_rate, system_rate, ratio);
      }
      if (auto started = system->stream->start(); !started) {
        return std::unexpected("Failed to start system audio stream: " + started.error());
      }
      capture.system_stream = std::move(system->stream);
    }
  }

  bool stereo = capture.system_stream != nullptr;
  auto encoder = WavEncoder::create(path, mic_config->sample_rate, stereo ? 2 : 1);
  if (!encoder) return std::unexpected(encoder.error());

  std::uint64_t bytes_per_second = std::uint64_t{mic_config->sample_rate} * (stereo ? 2 : 1) * 2;
  DiskWatch disk(path.parent_path(), bytes_per_second, std::move(handlers.on_low_disk));
  capture.writer = start_writer(std::move(receiver), std::move(*encoder), std::move(stop_flag),
                                std::move(pause_flag), stereo, resample, ratio,
                                std::move(handlers.on_write_failure), std::move(handlers.on_levels), std::move(disk));
  return capture;
}

}  // namespace corvane::audio
