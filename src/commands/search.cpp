#include "commands/search.h"

#include <algorithm>

#include "app/app.h"
#include "db/connection.h"

namespace corvane::commands::search {

using app::App;
using app::Args;
using app::ArgType;
using app::RunMode;

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 500;

const char* kind_name(db::HitKind kind) {
  switch (kind) {
    case db::HitKind::Segment: return "segment";
    case db::HitKind::Title: return "title";
    case db::HitKind::Summary: return "summary";
  }
  return "segment";
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json hit_json(const db::SearchHit& hit) {
  Json ranges = Json::array();
  for (const auto& range : hit.snippet.ranges) ranges.push_back(Json{{"start", range.start}, {"end", range.end}});
  return Json{{"kind", kind_name(hit.kind)},
              {"segment_id", or_null(hit.segment_id)},
              {"start_ms", or_null(hit.start_ms)},
              {"speaker", or_null(hit.speaker)},
              {"snippet", hit.snippet.text},
              {"ranges", std::move(ranges)}};
}

Json result_json(const db::SearchResult& result) {
  Json hits = Json::array();
  for (const auto& hit : result.hits) hits.push_back(hit_json(hit));
  return Json{{"id", result.meeting_id},
              {"title", or_null(result.title)},
              {"created_at", result.created_at},
              {"duration_seconds", or_null(result.duration_seconds)},
              {"hits", std::move(hits)}};
}

Result<Json> search_meetings(App& app, const Args& args) {
  std::int64_t limit = args.optional_integer("limit").value_or(kDefaultLimit);
  if (limit < 1) return fail(AppError::general("Search limit must be at least 1"));
  CORVANE_TRY(db, app.require<db::Database>());
  CORVANE_TRY(results, db->search_meetings(args.text("query"), std::min(limit, kMaxLimit)));
  Json list = Json::array();
  for (const auto& result : results) list.push_back(result_json(result));
  return list;
}

}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.add({"search_meetings",
                  RunMode::Async,
                  {{"query", ArgType::Text}, {"limit", ArgType::Integer, true}},
                  search_meetings});
}

}  // namespace corvane::commands::search
