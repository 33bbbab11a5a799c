/*
 * Checks whether the chosen AI provider can be used and words the result for the user.
 * check_provider reads the provider from settings, with ollama as the default. For Ollama it asks
 * the local server for its model list; for a cloud provider it asks the service to list models
 * with the saved key. A failed settings read or an unknown provider name is an error. Every other
 * outcome, including a service that does not answer, is a ProviderCheck with a message.
 */
#include "ai/provider_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/anthropic.h"
#include "ai/endpoints.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/provider_choice.h"

namespace corvane::ai {

namespace {

// Ollama keeps a model named without a tag as "<name>:latest".
bool has_model(const std::vector<std::string>& installed, const std::string& model) {
  // For example, model "llama3" matches an installed "llama3:latest", but "llama3:8b" must match
  // exactly because it already has a tag.
  return std::ranges::any_of(installed, [&model](const std::string& name) {
    return name == model || (model.find(':') == std::string::npos && name == model + ":latest");
  });
}

ProviderCheck check_ollama(const std::string& model) {
  // Unless the host is named, require_own_ollama_listener must succeed first, and its error text
  // becomes the check's message.
  if (!ollama_host_is_named()) {
    if (auto own = require_own_ollama_listener(); !own) return {false, own.error().display()};
  }
  OllamaClient client;
  auto status = client.check_status();
  if (!status.available) {
    return {false, fmt::format("Ollama does not answer at {}. Start it, or install it below.", client.base_url())};
  }
  if (!has_model(status.models, model)) {
    return {false, fmt::format("Ollama answers, but the model {} is not installed. Download it below.", model)};
  }
  return {true, fmt::format("Connected: Ollama answers and {} is installed.", model)};
}

// What a cloud provider's answer to listing its models says about the key.
template <class Client>
ProviderCheck check_cloud(std::string_view name, const Client& client) {
  auto status = client.models_status();
  if (!status) return {false, status.error().display()};
  // Any 2xx means the key works, and 401 or 403 mean it was refused. Other codes, such as 429 or
  // 500, are shown as a status to try again later.
  if (*status >= 200 && *status <= 299) return {true, fmt::format("Connected: {} accepted the saved key.", name)};
  if (*status == 401 || *status == 403) {
    return {false, fmt::format("{} did not accept the saved key. Check it and save it again.", name)};
  }
  return {false, fmt::format("{} answered with status {}. Try again in a moment.", name, *status)};
}

}  // namespace

Result<ProviderCheck> check_provider(db::SettingsStore& settings) {
  CORVANE_TRY(chosen_provider, settings.get("ai_provider"));
  std::string provider = chosen_provider.value_or("ollama");
  if (provider == "ollama") {
    CORVANE_TRY(model, settings.get("ai_model"));
    // The default model depends on the provider, so an unset ai_model still checks a concrete
    // model name.
    return check_ollama(model.value_or(std::string(default_model_of(provider))));
  }
  bool openai = provider == "openai";
  if (!openai && provider != "anthropic") return fail(AppError::general("Unknown AI provider: " + provider));
  std::string_view name = openai ? "OpenAI" : "Anthropic";
  CORVANE_TRY(key, settings.get(openai ? "openai_api_key" : "anthropic_api_key"));
  // An absent or empty key is a failed check, not an error, and no request is sent without one.
  if (!key || key->empty()) return ProviderCheck{false, fmt::format("No {} API key is saved yet.", name)};
  if (openai) return check_cloud(name, OpenAiClient(std::move(*key)));
  return check_cloud(name, AnthropicClient(std::move(*key)));
}

}  // namespace corvane::ai
