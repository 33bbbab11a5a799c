// "Test connection" in the AI settings: whether the provider the settings
// choose can be used now, with the key or server they hold, told as one
// sentence. Runs on the caller's task; the key never appears in the answer.
#pragma once

#include <string>

#include "db/settings_store.h"
#include "util/error.h"

namespace corvane::ai {

struct ProviderCheck {
  bool ok = false;
  std::string message;
};

// Ollama: the server answers and has the chosen model. OpenAI and Anthropic:
// the saved key is accepted for listing models, which costs nothing.
Result<ProviderCheck> check_provider(db::SettingsStore& settings);

}  // namespace corvane::ai
