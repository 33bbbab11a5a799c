#pragma once

#include "app/dispatcher.h"

namespace corvane::commands::ai {

// summarize_meeting and the local Ollama commands: check_ollama_status,
// start_ollama, install_ollama, pull_ollama_model.
void register_commands(app::Dispatcher& dispatcher);

}  // namespace corvane::commands::ai
