#include "ai/ollama_setup.h"

#include <exception>

#include "util/log.h"
#include "util/utf8.h"
#include "platform/process.h"

namespace corvane::ai {

namespace {

constexpr const char* kTarget = "corvane::ai::ollama_setup";

// A launch whose failure the caller does not report.
void try_to_launch_ollama() {
  if (auto started = platform::start_detached("ollama", {"serve"}); !started) {
    log::info(kTarget, "could not launch Ollama: {}", started.error());
  }
}

}  // namespace

bool command_exists(const std::string& program) {
  auto output = platform::run_program("which", {program});
  return output && output->succeeded();
}

Status start_ollama() {
  if (auto started = platform::start_detached("ollama", {"serve"}); !started) {
    return fail(AppError::general("Failed to start Ollama: " + started.error()));
  }
  return {};
}

OllamaInstallResult install_ollama() {
  if (command_exists("ollama")) {
    try_to_launch_ollama();
    return {true, false, "Ollama already installed. Attempted to launch it."};
  }
  return install_ollama_with_homebrew();
}

OllamaInstallResult install_ollama_with_homebrew() {
  if (!command_exists("brew")) {
    if (auto opened = platform::start_detached("xdg-open", {kOllamaDownloadPage}); !opened) {
      log::info(kTarget, "could not open the Ollama download page: {}", opened.error());
    }
    return {false, true, "Homebrew not found. Opened the Ollama download page."};
  }
  auto brew = platform::run_program("brew", {"install", "ollama"});
  if (!brew) return {false, true, "Failed to execute Homebrew install: " + brew.error()};
  if (!brew->succeeded()) {
    return {command_exists("ollama"), true, "Homebrew install failed: " + util::decode_utf8_lossy(brew->standard_error)};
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
