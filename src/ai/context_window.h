// How large a context window a summary request needs, without a tokenizer:
// a bound that does not undercount, the window size sent to Ollama, and the
// signs in a reply that the server cut the prompt anyway.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ai/types.h"

namespace corvane::ai {

// Room left for the model's answer: a summary with its lists of points.
inline constexpr std::size_t kAnswerTokens = 2048;
// What a model is assumed to hold when its own window cannot be read.
inline constexpr std::size_t kFallbackContextWindow = 4096;
// The largest window asked for when the `ai_max_context` setting is unset or
// unreadable: a bigger one costs the local machine memory it may not have.
inline constexpr std::size_t kDefaultContextCap = 32768;

// What a cloud model not in the table of known windows is assumed to hold.
inline constexpr std::size_t kUnknownCloudWindow = 8192;

// The published context window of an OpenAI ("openai") or Anthropic
// ("anthropic") model, by the longest known prefix of its name.
std::size_t cloud_context_window(std::string_view provider, std::string_view model);

// An upper bound of the tokens any common tokenizer makes of `text`.
std::size_t token_bound(std::string_view text);

// The tokens a request may take: both messages, their chat-template wrapping
// and the answer.
std::size_t request_token_bound(const LlmRequest& request);

// The window to ask for: `needed` rounded up to a multiple of 1,024, never
// above the model's own window nor the cap. Fails, before anything is sent,
// when `needed` does not fit.
Result<std::size_t> context_size_for(std::size_t needed, std::size_t model_window, std::size_t cap);

// Whether a reply's prompt_eval_count shows the prompt did not reach the
// model whole: it filled the window, or it is far fewer tokens than the
// prompt's bytes could make. An absent or zero count proves nothing.
bool prompt_was_cut(std::optional<std::size_t> prompt_eval_count, std::size_t context_size, const LlmRequest& request);

// "The model's context window cut the transcript; …"
AppError cut_prompt_failure();

}  // namespace corvane::ai
