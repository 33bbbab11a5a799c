// The one entry point for a summary: the provider and model come from the
// settings, read afresh on every call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "ai/summary_in_parts.h"
#include "ai/types.h"
#include "db/settings_store.h"

namespace corvane::ai {

struct ChosenModel {
  std::unique_ptr<ChatModel> chat;
  std::string provider;  // after defaulting
  std::string model;     // after defaulting
};

// The model a provider uses while `ai_model` is unset.
std::string_view default_model_of(std::string_view provider);

// The model `ai_provider` ("ollama" when unset) and `ai_model` name, sized
// by the `ai_max_context` cap. Each settings read takes the database lock
// alone.
Result<ChosenModel> choose_model(db::SettingsStore& settings);

struct SummaryResult {
  LlmResponse response;
  std::string provider;
  std::string model;
  std::size_t context_tokens = 0;
  std::size_t parts = 1;
};

// The summary of a transcript through the chosen model, in one request or in
// parts, with `addition` (a template's) at the end of every request's
// instructions. Runs on the caller's task; nothing is held while a request
// is out.
Result<SummaryResult> summarize(db::SettingsStore& settings, const std::vector<TranscriptLine>& lines,
                                std::string_view language, const OnSummaryProgress& on_progress = {},
                                std::string addition = {});

}  // namespace corvane::ai
