// Pure functions; no thread or lock of their own.
#include "ai/part_notes.h"

#include "util/strict_json.h"

namespace corvane::ai {

namespace {

// An absent key gives an empty optional. A key that is present must hold a string, or the whole
// read fails.
json::Read<std::optional<std::string>> optional_text(const json::Node& node, std::string_view key) {
  auto field = node.optional_field(key);
  if (!field) return std::unexpected(field.error());
  if (!*field) return std::optional<std::string>();
  auto text = (*field)->string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

json::Read<NoteItem> read_item(const json::Node& node) {
  auto text = json::and_then(node.field("text"), &json::Node::string);
  if (!text) return std::unexpected(text.error());
  auto time = optional_text(node, "time");
  if (!time) return std::unexpected(time.error());
  auto assignee = optional_text(node, "assignee");
  if (!assignee) return std::unexpected(assignee.error());
  // A missing time becomes an empty string, while assignee keeps "absent" distinct from "present".
  return NoteItem{time->value_or(""), std::move(*text), std::move(*assignee)};
}

json::Read<std::vector<NoteItem>> read_items(const json::Node& root, std::string_view key) {
  auto nodes = json::and_then(root.field(key), &json::Node::array);
  if (!nodes) return std::unexpected(nodes.error());
  std::vector<NoteItem> items;
  for (const json::Node& node : *nodes) {
    auto item = read_item(node);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

json::Read<PartNotes> read_notes(const Json& document) {
  json::Node root(document);
  PartNotes notes;
  auto summary = optional_text(root, "summary");
  if (!summary) return std::unexpected(summary.error());
  notes.summary = summary->value_or("");
  // All three lists must be present. The first list that fails stops the read, so the lists after
  // it are never looked at.
  for (auto [key, list] : {std::pair{"key_points", &notes.key_points}, std::pair{"decisions", &notes.decisions},
                           std::pair{"action_items", &notes.action_items}}) {
    auto items = read_items(root, key);
    if (!items) return std::unexpected(items.error());
    *list = std::move(*items);
  }
  return notes;
}

// The heading is written only for a non-empty list, so notes with no decisions have no Decisions
// line at all.
void append_items(std::string& text, std::string_view heading, const std::vector<NoteItem>& items) {
  if (items.empty()) return;
  text += heading;
  text += ":\n";
  for (const NoteItem& item : items) {
    text += "- ";
    if (!item.time.empty()) text += "[" + item.time + "] ";
    text += item.text;
    // An assignee the model wrote as the text "null" is treated like no assignee, as is an empty
    // one.
    if (item.assignee && !item.assignee->empty() && *item.assignee != "null") {
      text += " (assignee: " + *item.assignee + ")";
    }
    text += '\n';
  }
}

}  // namespace

// llm_json_failure carries the raw answer in the error, so a malformed reply can be seen.
Result<PartNotes> parse_part_notes(std::string_view answer) {
  auto notes = json::and_then(json::parse_strict(answer), read_notes);
  if (!notes) return fail(llm_json_failure(notes.error(), answer));
  return std::move(*notes);
}

std::string format_notes(const PartNotes& notes) {
  // For example, first_part 2 and last_part 2 give "Part 2", and first_part 1 with last_part 4
  // gives "Parts 1-4".
  std::string text = notes.first_part == notes.last_part
                         ? "Part " + std::to_string(notes.first_part) + "\n"
                         : "Parts " + std::to_string(notes.first_part) + "-" + std::to_string(notes.last_part) + "\n";
  // An empty summary leaves out the Overview line entirely.
  if (!notes.summary.empty()) text += "Overview: " + notes.summary + "\n";
  append_items(text, "Key points", notes.key_points);
  append_items(text, "Decisions", notes.decisions);
  append_items(text, "Action items", notes.action_items);
  return text;
}

}  // namespace corvane::ai
