#include "ai/provider_choice.h"

#include <charconv>

#include "ai/anthropic.h"
#include "ai/context_window.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/prompts.h"

namespace corvane::ai {

namespace {

Result<std::string> setting_or(db::SettingsStore& settings, std::string_view key, std::string_view fallback) {
  CORVANE_TRY(value, settings.get(key));
  return value ? std::move(*value) : std::string(fallback);
}

// The key's value; `missing` when there is no such setting.
Result<std::string> api_key(db::SettingsStore& settings, std::string_view key, std::string_view missing) {
  CORVANE_TRY(value, settings.get(key));
  if (!value) return fail(AppError::general(std::string(missing)));
  return std::move(*value);
}

// `ai_max_context`: the largest window a local model may be given, in tokens.
// Anything but a positive whole number means the default.
Result<std::size_t> context_cap(db::SettingsStore& settings) {
  CORVANE_TRY(value, settings.get("ai_max_context"));
  if (!value) return kDefaultContextCap;
  std::size_t cap = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), cap);
  if (error != std::errc() || end != value->data() + value->size() || cap == 0) return kDefaultContextCap;
  return cap;
}

}  // namespace

Result<SummaryResult> summarize(db::SettingsStore& settings, std::string_view transcript, std::string_view language) {
  CORVANE_TRY(provider, setting_or(settings, "ai_provider", "ollama"));
  LlmRequest request = build_prompt(transcript, language);

  if (provider == "ollama") {
    CORVANE_TRY(model, setting_or(settings, "ai_model", "llama3.2"));
    CORVANE_TRY(cap, context_cap(settings));
    CORVANE_TRY(response, OllamaClient().chat(model, request, cap));
    return SummaryResult{std::move(response), std::move(provider), std::move(model)};
  }
  if (provider == "openai") {
    CORVANE_TRY(key, api_key(settings, "openai_api_key", "OpenAI API key not configured"));
    CORVANE_TRY(model, setting_or(settings, "ai_model", "gpt-4o-mini"));
    CORVANE_TRY(response, OpenAiClient(std::move(key)).chat(model, request));
    return SummaryResult{std::move(response), std::move(provider), std::move(model)};
  }
  if (provider == "anthropic") {
    CORVANE_TRY(key, api_key(settings, "anthropic_api_key", "Anthropic API key not configured"));
    CORVANE_TRY(model, setting_or(settings, "ai_model", "claude-haiku-4-5-20251001"));
    CORVANE_TRY(response, AnthropicClient(std::move(key)).chat(model, request));
    return SummaryResult{std::move(response), std::move(provider), std::move(model)};
  }
  return fail(AppError::general("Unknown AI provider: " + provider));
}

}  // namespace corvane::ai
