// What the system offers for getting software: a web page opened in the
// user's browser, and a program installed through the system's package tool.
#pragma once

#include <expected>
#include <string>

namespace corvane::platform {

// Opens `url` in the user's browser and returns at once; on failure, the
// reason.
[[nodiscard]] std::expected<void, std::string> open_in_browser(const std::string& url);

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
