// The JSON forms of stored records: snake_case keys, in the order the page
// expects them.
#pragma once

#include <optional>
#include <vector>

#include "app/json.h"
#include "app/json_writer.h"
#include "db/records.h"

namespace corvane::commands {

Json to_json(const db::Meeting& meeting);
Json to_json(const db::TranscriptSegment& segment);
Json to_json(const db::ActionItemRow& item);
Json to_json(const db::Setting& setting);

// The same shapes written straight from rows the statement holds.
void write_json(app::JsonWriter& out, const db::MeetingView& meeting);
void write_json(app::JsonWriter& out, const db::TranscriptSegmentView& segment);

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

}  // namespace corvane::commands
