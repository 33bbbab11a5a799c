// The provider-neutral request and the summary a model must answer with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "util/error.h"

namespace corvane::ai {

struct LlmRequest {
  std::string system_prompt;
  std::string user_message;
  // Summaries are asked for as JSON (the providers are told to answer with
  // a JSON object); answers to questions are prose.
  bool json_answer = true;
};

using ActionItemRaw = db::ActionItemRaw;

struct LlmResponse {
  std::optional<std::string> title;
  std::string summary;
  std::vector<std::string> key_points;
  std::vector<std::string> decisions;
  std::vector<ActionItemRaw> action_items;
};

// Reads a model's answer as exactly one JSON document of the summary schema:
// nothing is stripped or repaired, unknown keys are ignored, a repeated key
// is invalid. The failure text is "Failed to parse LLM JSON: " + the fault +
// "\nRaw: " + the whole answer.
Result<LlmResponse> parse_llm_response(std::string_view answer);

// "Failed to parse LLM JSON: " + fault + "\nRaw: " + answer.
AppError llm_json_failure(std::string_view fault, std::string_view answer);

// The list as compact JSON array text, UTF-8 unescaped; "[]" if it cannot be
// written.
std::string compact_json_array(const std::vector<std::string>& items);

}  // namespace corvane::ai
