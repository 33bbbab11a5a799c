/*
 * Turns the settings into a ready chat model. choose_model reads the provider, the model name, the
 * provider's key and the context cap afresh on each call. It then wraps a provider client in a
 * ChatModel whose window is the smaller of the model's own window and the cap. An Ollama model
 * asks the server for its window on first use and keeps it, while a cloud model takes its window
 * from cloud_context_window when it is built. summarize runs summarize_transcript on that model,
 * wrapped with a template addition when one is given, and returns the summary with the provider
 * and model names after defaulting.
 */
#include "ai/provider_choice.h"

#include <charconv>

#include "ai/anthropic.h"
#include "ai/context_window.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/summary_templates.h"
#include "db/setting_defaults.h"

namespace corvane::ai {

namespace {

// Only a missing setting falls back, so a stored empty string comes back as it is. A failed read
// is passed on as the error.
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

// `ai_max_context`: the largest window a request may be given, in tokens.
// Anything but a positive whole number means the default.
Result<std::size_t> context_cap(db::SettingsStore& settings) {
  // Example: "8192" gives 8192. "0", "-5", "8k", " 8192" and a number past size_t's range all give
  // the default, because from_chars must consume the whole string without error and the result
  // must be nonzero.
  CORVANE_TRY(value, settings.get(db::setting::kAiMaxContext.key));
  if (!value) return kDefaultContextCap;
  std::size_t cap = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), cap);
  if (error != std::errc() || end != value->data() + value->size() || cap == 0) return kDefaultContextCap;
  return cap;
}

// The model's own window is asked of the server once, when first needed.
class OllamaModel final : public ChatModel {
 public:
  OllamaModel(std::string model, std::size_t cap) : model_(std::move(model)), cap_(cap) {}
  std::size_t window() const override {
    // window_ is mutable so that the first call, even from the const complete(), can fill it with
    // one server query that later calls reuse.
    if (!window_) window_ = std::min(client_.context_window(model_), cap_);
    return *window_;
  }
  Result<ChatAnswer> complete(const LlmRequest& request, const OnReceived& on_received) const override {
    return client_.chat(model_, request, window(), on_received);
  }

 private:
  OllamaClient client_;
  std::string model_;
  std::size_t cap_;
  mutable std::optional<std::size_t> window_;
};

// A cloud model's window is known from the table; the cap holds for it too.
template <class Client>
class CloudModel final : public ChatModel {
 public:
  CloudModel(Client client, std::string model, std::size_t window)
      : client_(std::move(client)), model_(std::move(model)), window_(window) {}
  std::size_t window() const override { return window_; }
  Result<ChatAnswer> complete(const LlmRequest& request, const OnReceived& on_received) const override {
    return client_.chat(model_, request, window_, on_received);
  }

 private:
  Client client_;
  std::string model_;
  std::size_t window_;
};

template <class Client>
ChosenModel cloud_model(Client client, std::string provider, std::string model, std::size_t cap) {
  // The cap applies after the table lookup: a 128000-token model under a 32000 cap is built with a
  // window of 32000. `model` is copied into the chat here before it is moved into the result, so
  // these two uses must stay in this order.
  std::size_t window = std::min(cloud_context_window(provider, model), cap);
  auto chat = std::make_unique<CloudModel<Client>>(std::move(client), model, window);
  return ChosenModel{std::move(chat), std::move(provider), std::move(model)};
}

}  // namespace

std::string_view default_model_of(std::string_view provider) {
  if (provider == "openai") return "gpt-4o-mini";
  if (provider == "anthropic") return "claude-haiku-4-5-20251001";
  return "llama3.2";
}

// Each branch reads only what its provider needs: Ollama needs no key, and a cloud branch fails
// with a readable message before the model is read when its key is unset. Any provider value other
// than the three names is an error, not a fallback.
Result<ChosenModel> choose_model(db::SettingsStore& settings) {
  CORVANE_TRY(provider, setting_or(settings, db::setting::kAiProvider.key, db::setting::kAiProvider.value_or_empty()));
  if (provider == "ollama") {
    CORVANE_TRY(model, setting_or(settings, db::setting::kAiModel.key, default_model_of(provider)));
    CORVANE_TRY(cap, context_cap(settings));
    return ChosenModel{std::make_unique<OllamaModel>(model, cap), std::move(provider), std::move(model)};
  }
  if (provider == "openai") {
    CORVANE_TRY(key, api_key(settings, db::setting::kOpenAiApiKey.key, "OpenAI API key not configured"));
    CORVANE_TRY(model, setting_or(settings, db::setting::kAiModel.key, default_model_of(provider)));
    CORVANE_TRY(cap, context_cap(settings));
    return cloud_model(OpenAiClient(std::move(key)), std::move(provider), std::move(model), cap);
  }
  if (provider == "anthropic") {
    CORVANE_TRY(key, api_key(settings, db::setting::kAnthropicApiKey.key, "Anthropic API key not configured"));
    CORVANE_TRY(model, setting_or(settings, db::setting::kAiModel.key, default_model_of(provider)));
    CORVANE_TRY(cap, context_cap(settings));
    return cloud_model(AnthropicClient(std::move(key)), std::move(provider), std::move(model), cap);
  }
  return fail(AppError::general("Unknown AI provider: " + provider));
}

Result<SummaryResult> summarize(db::SettingsStore& settings, const std::vector<TranscriptLine>& lines,
                                std::string_view language, const OnSummaryProgress& on_progress, std::string addition) {
  CORVANE_TRY(chosen, choose_model(settings));
  // An empty addition sends requests straight to the chosen model; otherwise they go through the
  // model that with_addition returns.
  std::unique_ptr<ChatModel> added = addition.empty() ? nullptr : with_addition(*chosen.chat, std::move(addition));
  CORVANE_TRY(written, summarize_transcript(added ? *added : *chosen.chat, lines, language, on_progress));
  return SummaryResult{std::move(written.response), std::move(chosen.provider), std::move(chosen.model),
                       written.context_tokens, written.parts};
}

}  // namespace corvane::ai
