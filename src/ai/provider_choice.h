// The one entry point for a summary: the provider and model come from the
// settings, read afresh on every call.
#pragma once

#include <string>
#include <string_view>

#include "ai/types.h"
#include "db/settings_store.h"

namespace corvane::ai {

struct SummaryResult {
  LlmResponse response;
  std::string provider;  // after defaulting
  std::string model;     // after defaulting
};

// Sends exactly one request to the provider named by `ai_provider` ("ollama"
// when unset). Runs on the caller's task; each settings read takes the
// database lock alone, and nothing is held while the request is out.
Result<SummaryResult> summarize(db::SettingsStore& settings, std::string_view transcript, std::string_view language);

}  // namespace corvane::ai
