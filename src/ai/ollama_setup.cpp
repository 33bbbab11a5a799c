/*
 * Starts a local Ollama server and installs it when it is missing. install_ollama looks on the
 * PATH first and falls back to install_ollama_with_package_tool only when Ollama is not there.
 * That function turns each package-tool outcome into an OllamaInstallResult. Both success paths
 * end by trying `ollama serve`, and a failure there is only logged. install_ollama_on runs the
 * blocking install on a task pool, waits for it, and turns an exception from the worker into an
 * error.
 */
#include "ai/ollama_setup.h"

#include <exception>

#include "platform/desktop_tools.h"
#include "platform/process.h"
#include "util/log.h"

namespace corvane::ai {

namespace {

constexpr const char* kTarget = "corvane::ai::ollama_setup";

// A launch whose failure the caller does not report.
void try_to_launch_ollama() {
  // The failure is logged and never returned, so the install result and its message are the same
  // whether or not the server came up.
  if (auto started = platform::start_detached("ollama", {"serve"}); !started) {
    log::info(kTarget, "could not launch Ollama: {}", started.error());
  }
}

}  // namespace

Status start_ollama() {
  if (auto started = platform::start_detached("ollama", {"serve"}); !started) {
    return fail(AppError::general("Failed to start Ollama: " + started.error()));
  }
  return {};
}

OllamaInstallResult install_ollama() {
  if (platform::is_on_path("ollama")) {
    try_to_launch_ollama();
    return {true, false, "Ollama already installed. Attempted to launch it."};
  }
  return install_ollama_with_package_tool();
}

OllamaInstallResult install_ollama_with_package_tool() {
  using Outcome = platform::PackageInstall::Outcome;
  auto install = platform::install_package("ollama");
  switch (install.outcome) {
    case Outcome::NoPackageTool:
      if (auto opened = platform::open_in_browser(kOllamaDownloadPage); !opened) {
        log::info(kTarget, "could not open the Ollama download page: {}", opened.error());
      }
      return {false, true, "Homebrew not found. Opened the Ollama download page."};
    case Outcome::NotStarted: return {false, true, "Failed to execute Homebrew install: " + install.detail};
    // Here installed is checked again on the PATH rather than set to false, so a failed tool run
    // with an ollama binary still present reports it as installed.
    case Outcome::Failed: return {platform::is_on_path("ollama"), true, "Homebrew install failed: " + install.detail};
    case Outcome::Installed: break;
  }
  try_to_launch_ollama();
  return {true, false, "Ollama installed via Homebrew and launched."};
}

Result<OllamaInstallResult> install_ollama_on(util::TaskPool& pool) {
  auto job = pool.submit([] { return install_ollama(); });
  try {
    return job.get();
  } catch (const std::exception& error) {
    // The worker ended without a result (for example it could not allocate).
    return fail(AppError::general(std::string("Install task failed: ") + error.what()));
  }
}

}  // namespace corvane::ai
