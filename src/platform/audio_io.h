// The audio I/O layer: the audio server's devices, their default
// configurations, and capture streams of 32-bit float samples. A capture
// stream opened on an output device records what that device plays.
//
// Errors are plain texts from the audio system; the callers wrap them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::platform {

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

enum class DeviceDirection { Input, Output };

struct AudioDeviceInfo {
  // The server's persistent name of the device; empty when it has none.
  std::string name;
  // The human-readable name, when the server reports one.
  std::optional<std::string> description;
  DeviceDirection direction = DeviceDirection::Input;
};

// Called on the audio layer's own thread with whole interleaved frames.
using CaptureDataCallback = std::function<void(std::span<const float> interleaved)>;
// Called on the audio layer's own thread when a running stream reports a problem.
using CaptureErrorCallback = std::function<void(const std::string& error)>;

class CaptureStream {
 public:
  // Releasing a stream stops it: once the destructor has returned, neither of
  // its callbacks runs again and both have been destroyed.
  virtual ~CaptureStream() = default;
  [[nodiscard]] virtual std::expected<void, std::string> start() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // Lower-case name of the audio system, the first part of a device id.
  virtual std::string name() const = 0;

  // Capture devices (inputs) and playback devices (outputs), each in the
  // server's order. Monitors of outputs are never listed as inputs.
  [[nodiscard]] virtual std::expected<std::vector<AudioDeviceInfo>, std::string> input_devices() = 0;
  [[nodiscard]] virtual std::expected<std::vector<AudioDeviceInfo>, std::string> output_devices() = 0;

  // The system's default device of each direction, or none.
  [[nodiscard]] virtual std::expected<std::optional<AudioDeviceInfo>, std::string> default_input_device() = 0;
  [[nodiscard]] virtual std::expected<std::optional<AudioDeviceInfo>, std::string> default_output_device() = 0;

  // The device's own channel count and sample rate.
  [[nodiscard]] virtual std::expected<StreamConfig, std::string> default_config(const AudioDeviceInfo& device) = 0;

  // A stopped capture stream of float samples in `config`; start() starts it.
  // On an output device it captures what the device plays, and stays on that
  // device: if the device goes away the stream fails rather than moving.
  [[nodiscard]] virtual std::expected<std::unique_ptr<CaptureStream>, std::string> build_capture_stream(
      const AudioDeviceInfo& device, StreamConfig config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) = 0;
};

// A connection to the system's audio server. Streams built from it keep it
// alive as long as they exist.
[[nodiscard]] std::expected<std::shared_ptr<AudioHost>, std::string> connect_default_audio_host();

}  // namespace corvane::platform
