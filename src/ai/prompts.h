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

// A meeting too long for one request goes in parts. Each part's request asks
// for notes (see part_notes.h) of the lines it holds, each line starting with
// the time it was said.
LlmRequest build_part_request(std::string_view timed_lines, std::size_t part, std::size_t parts,
                              std::string_view language);
// The notes of several consecutive parts, combined into one set of notes
// when all of them are too long for the final request.
LlmRequest build_combine_request(std::string_view notes, std::string_view language);
// The summary of the whole meeting, in the schema of build_prompt's answer,
// from the notes of all its parts.
LlmRequest build_merge_request(std::string_view notes, std::string_view language);

}  // namespace corvane::ai
