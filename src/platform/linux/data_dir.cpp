#include "platform/data_dir.h"

#include <cstdlib>

namespace corvane::platform {

std::expected<std::filesystem::path, std::string> resolve_data_dir() {
  // Relative values are invalid by the XDG rules and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

}  // namespace corvane::platform
