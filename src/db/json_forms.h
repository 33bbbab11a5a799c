// The JSON forms of stored records, as the commands answer them: snake_case
// keys, in the order the page expects them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace corvane::db {

class Database;

Json to_json(const Meeting& meeting);
Json to_json(const TranscriptSegment& segment);
Json to_json(const ActionItemRow& item);
Json to_json(const Setting& setting);
Json to_json(const SpeakerRun& run);
// { overview, key_points, decisions }
Json to_json(const SummaryRow& summary);
// { id, meeting_id, question, answer, citations: [{meeting_id, start_ms}],
//   provider, model, created_at }
Json to_json(const QuestionRow& question);
Json to_json(const Citation& citation);
// A meeting that matched a search, with its hits.
Json to_json(const SearchResult& result);

// The same shapes written straight from rows the statement holds.
void write_json(util::JsonWriter& out, const MeetingView& meeting);
void write_json(util::JsonWriter& out, const TranscriptSegmentView& segment);

// The meeting with its transcript, newest summary and action items;
// "Meeting not found" when there is none. Both forms give the same bytes:
// the written one streams the transcript from its rows.
Result<Json> meeting_detail(Database& db, std::int64_t id);
Result<std::string> written_meeting_detail(Database& db, std::int64_t id);

// A stored JSON array of strings, or an empty array when the text is anything else.
Json string_array_or_empty(std::string_view text);

template <class T>
Json to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : Json(nullptr);
}

template <class T>
Json to_json(const std::vector<T>& values) {
  Json array = Json::array();
  for (const auto& value : values) array.push_back(to_json(value));
  return array;
}

}  // namespace corvane::db
