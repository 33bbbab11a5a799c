// The system's own settings, where the user grants or routes audio.
#pragma once

#include <expected>
#include <string>

namespace corvane::platform {

// Opens the settings where microphone and system-audio access are granted:
// on Linux the sound settings, the first of pavucontrol and
// gnome-control-center that is installed. On failure, the reason.
[[nodiscard]] std::expected<void, std::string> open_sound_settings();

}  // namespace corvane::platform
