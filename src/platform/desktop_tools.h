// What the desktop offers around the app: a web page opened in the user's
// browser, a saved file shown in the file manager, and a program installed
// through the system's package tool.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvane::platform {

// Opens `url` in the user's browser and returns at once; on failure, the
// reason.
[[nodiscard]] std::expected<void, std::string> open_in_browser(const std::string& url);

// Shows `file` in the user's file manager, selected where the desktop's
// file-manager service can do that, otherwise by opening its folder; returns
// at once. On failure, the reason.
[[nodiscard]] std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file);

struct PackageInstall {
  enum class Outcome {
    NoPackageTool,  // none the app can drive is installed
    NotStarted,     // the tool could not be run; `detail` says why
    Failed,         // it ran and failed; `detail` is what it printed on error
    Installed,
  };
  Outcome outcome;
  std::string detail;
};

// Installs `package` through the system's package tool (Homebrew, when it is
// on PATH), waiting for it: minutes, at worst.
PackageInstall install_package(const std::string& package);

}  // namespace corvane::platform
