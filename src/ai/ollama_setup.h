// Getting a local Ollama working: starting it, installing it (through the
// system's package tool when there is one, otherwise by opening the download
// page), with programs started directly from an argument list, never through
// a shell. Nothing is ever downloaded and run as an install script.
#pragma once

#include <string>

#include "util/error.h"
#include "util/json.h"
#include "util/task_pool.h"

namespace corvane::ai {

inline constexpr const char* kOllamaDownloadPage = "https://ollama.com/download/linux";

struct OllamaInstallResult {
  bool installed = false;
  bool requires_manual = false;
  std::string message;
};

// Starts `ollama serve` in the background and returns at once;
// "Failed to start Ollama: " + the reason when it cannot be started.
Status start_ollama();

// Launches an installed Ollama, or installs it. Blocking: it may wait minutes
// for the package tool, so it runs on the blocking pool.
OllamaInstallResult install_ollama();
OllamaInstallResult install_ollama_with_package_tool();

// install_ollama on `pool` (the blocking pool), waited for. Fails only when
// the worker ends without a result: "Install task failed: " + why.
Result<OllamaInstallResult> install_ollama_on(util::TaskPool& pool);

}  // namespace corvane::ai
