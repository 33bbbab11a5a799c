// The instruction texts that ask a language model for a meeting summary in
// JSON, and the request built from them.
#pragma once

#include <string_view>

#include "ai/types.h"

namespace corvane::ai {

extern const std::string_view kEnglishPrompt;
extern const std::string_view kPortuguesePrompt;

// The instruction text for a language: Portuguese exactly when the language
// starts with the two lower-case bytes "pt", English for everything else.
std::string_view system_prompt_for(std::string_view language);

// The request for one transcript: the instruction text as the system part,
// "Meeting transcript:", two line feeds and the transcript as the user part.
LlmRequest build_prompt(std::string_view transcript, std::string_view language);

}  // namespace corvane::ai
