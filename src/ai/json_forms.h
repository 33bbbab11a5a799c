// The JSON forms of the local Ollama's state and of a provider check, as the
// commands answer them.
#pragma once

#include "ai/ollama.h"
#include "ai/ollama_setup.h"
#include "ai/provider_check.h"
#include "ai/summary_templates.h"
#include "util/json.h"

namespace corvane::ai {

// { available, models }
Json to_json(const OllamaStatus& status);
// { installed, requires_manual, message }
Json to_json(const OllamaInstallResult& result);
// { ok, message }
Json to_json(const ProviderCheck& check);
// { id, name, instructions, builtin, hidden }
Json to_json(const SummaryTemplate& chosen);

}  // namespace corvane::ai
