// The device list for the interface and the trial capture that tells whether
// the microphone and the system audio can be recorded.
//
// Threads: any thread; list_all_devices blocks on the audio server briefly,
// check_audio_permissions for as long as a capture takes to open and close.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/levels.h"
#include "db/connection.h"
#include "platform/audio_io.h"
#include "util/error.h"

namespace corvane::audio {

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
  std::string device_type;  // "input" or "output"
};

struct AudioPermissionStatus {
  bool microphone = false;
  bool system_audio = false;
  std::optional<std::string> error;
};

// "<host>:<device name>", e.g. "pulse:alsa_input.pci-0000_00_1f.3.analog-stereo";
// none when the device has no name. The same text finds the microphone again
// when a recording starts.
std::optional<std::string> device_stable_id(const platform::AudioHost& host, const platform::AudioDeviceInfo& device);

// The devices the settings choose for new recordings, each while it is
// plugged in; none stands for the system's default.
struct DeviceChoice {
  std::optional<std::string> microphone;
  std::optional<std::string> system_audio;
};
DeviceChoice chosen_devices(db::Database& db);

// Inputs, then outputs, each in the server's order.
std::expected<std::vector<AudioDevice>, std::string> list_all_devices();

// Starts and at once stops a capture of the default microphone and the system
// audio into a trial file in `recordings_dir`, which is removed again.
Result<AudioPermissionStatus> check_audio_permissions(const std::filesystem::path& recordings_dir);

// The setup's "say something" check: captures `devices` for `duration`,
// handing the levels to `on_levels` ten times a second, into a trial file
// that is removed again, so nothing is recorded. What could be captured, as
// check_audio_permissions tells it.
Result<AudioPermissionStatus> check_sound(const std::filesystem::path& recordings_dir, const DeviceChoice& devices,
                                          std::chrono::milliseconds duration, LevelsHandler on_levels);

// The trial file of this process.
std::filesystem::path permission_check_path(const std::filesystem::path& recordings_dir);

}  // namespace corvane::audio
