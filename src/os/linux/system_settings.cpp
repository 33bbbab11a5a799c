/*
 * Opens a sound-settings program for the user by trying pavucontrol, then gnome-control-center on
 * its sound page. The first one found on PATH is started detached, and its start result is
 * returned without trying the next; when neither is found, an error names both.
 */
#include "platform/system_settings.h"

#include <vector>

#include "platform/process.h"

namespace corvane::platform {

std::expected<void, std::string> open_sound_settings() {
  struct Program {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Program programs[] = {{"pavucontrol", {}}, {"gnome-control-center", {"sound"}}};
  for (const auto& program : programs) {
    if (is_on_path(program.name)) return start_detached(program.name, program.arguments);
  }
  return std::unexpected(std::string("no sound settings program found (pavucontrol or gnome-control-center)"));
}

}  // namespace corvane::platform
