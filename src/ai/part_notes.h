// The notes a model takes of one part of a long meeting, read strictly, and
// written back as the text of the request that merges them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.h"

namespace corvane::ai {

struct NoteItem {
  std::string time;  // as the model copied it from the line ("12:34"), or empty
  std::string text;
  std::optional<std::string> assignee;  // action items only
};

struct PartNotes {
  // The parts of the meeting they cover (one, or several combined): set by
  // whoever asked for them.
  std::size_t first_part = 1;
  std::size_t last_part = 1;
  std::string summary;
  std::vector<NoteItem> key_points;
  std::vector<NoteItem> decisions;
  std::vector<NoteItem> action_items;
};

// Reads an answer as exactly one JSON document of the notes schema. A missing
// list is an error, as is an item without text; time and assignee may be
// absent or null. Failure: "Failed to parse LLM JSON: " + the fault +
// "\nRaw: " + the answer, as for a summary.
Result<PartNotes> parse_part_notes(std::string_view answer);

// The notes as the merge request shows them:
//   Part 2                  ("Parts 1-4" for combined notes)
//   Overview: …
//   Key points:
//   - [12:34] …
//   Decisions: / Action items: (with " (assignee: Ana)")
std::string format_notes(const PartNotes& notes);

}  // namespace corvane::ai
