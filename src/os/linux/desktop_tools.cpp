// Blocking: install_package waits for the package tool.
#include "platform/desktop_tools.h"

#include "platform/process.h"
#include "util/utf8.h"

namespace corvane::platform {

std::expected<void, std::string> open_in_browser(const std::string& url) {
  return start_detached("xdg-open", {url});
}

PackageInstall install_package(const std::string& package) {
  if (!is_on_path("brew")) return {PackageInstall::Outcome::NoPackageTool, {}};
  auto brew = run_program("brew", {"install", package});
  if (!brew) return {PackageInstall::Outcome::NotStarted, brew.error()};
  if (!brew->succeeded()) return {PackageInstall::Outcome::Failed, util::decode_utf8_lossy(brew->standard_error)};
  return {PackageInstall::Outcome::Installed, {}};
}

}  // namespace corvane::platform
