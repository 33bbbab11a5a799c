/*
 * Turns a model's answer text into an LlmResponse by strict JSON parsing followed by a
 * field-by-field read. The first fault at any step stops the read, and parse_llm_response wraps
 * it, with the raw answer, through llm_json_failure. The title and each action item's assignee may
 * be absent. The summary, key_points, decisions and action_items must all be present with the
 * right types. compact_json_array writes a list of strings back as JSON text.
 */
#include "ai/types.h"

#include "util/strict_json.h"

namespace corvane::ai {

namespace {

// The description is required and must be a string. A missing assignee leaves it empty, but one
// that is present must be a string or the whole item fails.
json::Read<ActionItemRaw> read_action_item(const json::Node& node) {
  auto description = json::and_then(node.field("description"), &json::Node::string);
  if (!description) return std::unexpected(description.error());
  auto assignee = node.optional_field("assignee");
  if (!assignee) return std::unexpected(assignee.error());
  ActionItemRaw item{std::move(*description), std::nullopt};
  if (*assignee) {
    auto text = (*assignee)->string();
    if (!text) return std::unexpected(text.error());
    item.assignee = std::move(*text);
  }
  return item;
}

// Fields are read in a fixed order, so only the first fault is reported. An answer lacking both
// summary and decisions fails on summary. A single bad action item fails the whole response.
json::Read<LlmResponse> read_response(const Json& document) {
  json::Node root(document);
  LlmResponse response;

  auto title = root.optional_field("title");
  if (!title) return std::unexpected(title.error());
  if (*title) {
    auto text = (*title)->string();
    if (!text) return std::unexpected(text.error());
    response.title = std::move(*text);
  }

  auto summary = json::and_then(root.field("summary"), &json::Node::string);
  if (!summary) return std::unexpected(summary.error());
  response.summary = std::move(*summary);

  auto key_points = json::and_then(root.field("key_points"), &json::Node::string_array);
  if (!key_points) return std::unexpected(key_points.error());
  response.key_points = std::move(*key_points);

  auto decisions = json::and_then(root.field("decisions"), &json::Node::string_array);
  if (!decisions) return std::unexpected(decisions.error());
  response.decisions = std::move(*decisions);

  auto items = json::and_then(root.field("action_items"), &json::Node::array);
  if (!items) return std::unexpected(items.error());
  for (const json::Node& node : *items) {
    auto item = read_action_item(node);
    if (!item) return std::unexpected(item.error());
    response.action_items.push_back(std::move(*item));
  }
  return response;
}

}  // namespace

// Faults from parsing and from reading both get the same prefix and the full raw answer.
Result<LlmResponse> parse_llm_response(std::string_view answer) {
  auto response = json::and_then(json::parse_strict(answer), read_response);
  if (!response) return fail(llm_json_failure(response.error(), answer));
  return std::move(*response);
}

AppError llm_json_failure(std::string_view fault, std::string_view answer) {
  std::string text = "Failed to parse LLM JSON: ";
  text += fault;
  text += "\nRaw: ";
  text += answer;
  return AppError::general(std::move(text));
}

// Uses dump's default strict handling, unlike wire::compact, so one string that is not valid UTF-8
// turns the whole list into "[]".
std::string compact_json_array(const std::vector<std::string>& items) {
  try {
    return Json(items).dump();
  } catch (const Json::exception&) {
    // Only text that is not valid UTF-8 cannot be written.
    return "[]";
  }
}

}  // namespace corvane::ai
