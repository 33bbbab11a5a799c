/*
 * Lists the default host's input and output devices under ids of the form host name, colon, device
 * name, marking the defaults. It also maps the stored device settings to devices that are present
 * now. A short trial capture reports whether the microphone and system audio can be opened. The
 * trial deletes its file afterwards, and nothing is returned when it fails to start.
 */
#include "audio/devices.h"

#include <thread>

#include "audio/capture.h"
#include "db/setting_defaults.h"
#include "platform/files.h"

namespace corvane::audio {

namespace {

std::optional<std::string> default_device_id(
    const platform::AudioHost& host,
    const std::expected<std::optional<platform::AudioDeviceInfo>, std::string>& device) {
  // A failed lookup and a host with no default both give no id, so nothing is marked as default.
  if (!device || !*device) return std::nullopt;
  return device_stable_id(host, **device);
}

void add_entries(const platform::AudioHost& host, const std::vector<platform::AudioDeviceInfo>& devices,
                 const std::optional<std::string>& default_id, const char* device_type, std::vector<AudioDevice>& out) {
  for (const auto& device : devices) {
    auto id = device_stable_id(host, device);
    // Devices with an empty name get no id and are left out, as are devices without a description.
    if (!id || !device.description) continue;
    out.push_back({*id, *device.description, default_id && *default_id == *id, device_type});
  }
}

constexpr std::string_view kMicrophoneSetting = db::setting::kMicDeviceId.key;
constexpr std::string_view kSystemAudioSetting = db::setting::kSystemAudioDeviceId.key;

std::optional<std::string> setting(db::Database& db, std::string_view key) {
  auto stored = db.get_setting(key);
  // A read error, a missing setting and an empty stored string all count as unset.
  if (!stored || !*stored || (*stored)->empty()) return std::nullopt;
  return **stored;
}

// `id` while a device of `device_type` has it.
std::optional<std::string> present(const std::vector<AudioDevice>& devices, const std::optional<std::string>& id,
                                   std::string_view device_type) {
  if (!id) return std::nullopt;
  for (const auto& device : devices) {
    if (device.device_type == device_type && device.id == *id) return id;
  }
  return std::nullopt;
}

}  // namespace

DeviceChoice chosen_devices(db::Database& db) {
  auto microphone = setting(db, kMicrophoneSetting);
  auto system_audio = setting(db, kSystemAudioSetting);
  // Both unset gives an empty choice, and the defaults are used. A device list that cannot be read
  // gives the same result.
  if (!microphone && !system_audio) return {};
  auto devices = list_all_devices();
  if (!devices) return {};
  // A stored id whose device is gone becomes unset, so the capture opens the default device
  // instead. The type check keeps an input id from matching an output device.
  return {present(*devices, microphone, "input"), present(*devices, system_audio, "output")};
}

std::optional<std::string> device_stable_id(const platform::AudioHost& host, const platform::AudioDeviceInfo& device) {
  if (device.name.empty()) return std::nullopt;
  return host.name() + ":" + device.name;
}

std::expected<std::vector<AudioDevice>, std::string> list_all_devices() {
  auto host = platform::connect_default_audio_host();
  if (!host) return std::unexpected("Failed to enumerate input devices: " + host.error());

  std::vector<AudioDevice> entries;
  auto default_input = default_device_id(**host, (*host)->default_input_device());
  auto inputs = (*host)->input_devices();
  if (!inputs) return std::unexpected("Failed to enumerate input devices: " + inputs.error());
  add_entries(**host, *inputs, default_input, "input", entries);

  auto default_output = default_device_id(**host, (*host)->default_output_device());
  auto outputs = (*host)->output_devices();
  if (!outputs) return std::unexpected("Failed to enumerate output devices: " + outputs.error());
  add_entries(**host, *outputs, default_output, "output", entries);
  return entries;
}

std::filesystem::path permission_check_path(const std::filesystem::path& recordings_dir) {
  // The process id makes the name differ between processes that share the directory.
  return recordings_dir / ("_permission_check_" + std::to_string(platform::current_process_id()) + ".wav");
}

namespace {

// A capture into `path` for `duration`, then stopped and its file removed.
Result<AudioPermissionStatus> trial_capture(const std::filesystem::path& path, const DeviceChoice& devices,
                                            std::chrono::milliseconds duration, LevelsHandler on_levels) {
  std::error_code error;
  // The directory is created first because `start_capture` creates the file inside it.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(AppError::io(os_error_text(error.value())));

  auto stop_flag = make_flag();
  // System audio is always requested, so the returned status also tells whether it could be
  // opened.
  auto capture = start_capture(devices.microphone, true, path, stop_flag, make_flag(),
                               CaptureHandlers{.on_levels = std::move(on_levels)}, devices.system_audio);
  if (!capture) {
    std::filesystem::remove(path, error);
    // The capture's error text becomes the status message, with both sides marked unavailable.
    return AudioPermissionStatus{false, false, capture.error()};
  }
  // With a zero duration the capture is stopped as soon as it has started.
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
  // The warning is copied before the capture is taken apart.
  auto warning = capture->system_warning;
  // The stop flag is set first. The streams and the link, which holds a queue sender, are then
  // dropped before the join. The writer's result is ignored, and the file is removed either way.
  stop_flag->store(true);
  capture->mic_stream.reset();
  capture->system_stream.reset();
  capture->link.reset();
  (void)capture->writer.join();
  std::filesystem::remove(path, error);
  // The microphone counts as available once the capture started. System audio counts as available
  // only when no warning was given.
  return AudioPermissionStatus{true, !warning.has_value(), warning};
}

}  // namespace

Result<AudioPermissionStatus> check_audio_permissions(const std::filesystem::path& recordings_dir) {
  // Default devices and no wait: opening the streams alone is the check.
  return trial_capture(permission_check_path(recordings_dir), {}, std::chrono::milliseconds(0), {});
}

Result<AudioPermissionStatus> check_sound(const std::filesystem::path& recordings_dir, const DeviceChoice& devices,
                                          std::chrono::milliseconds duration, LevelsHandler on_levels) {
  auto path = recordings_dir / ("_sound_check_" + std::to_string(platform::current_process_id()) + ".wav");
  return trial_capture(path, devices, duration, std::move(on_levels));
}

}  // namespace corvane::audio
