/*
 * search_meetings checks the limit, runs the database's search and answers with a JSON array
 * holding one entry per result.
 */
#include "commands/search.h"

#include <algorithm>

#include "commands/bound.h"
#include "db/json_forms.h"
#include "db/opened.h"

namespace corvane::commands::search {

using protocol::Args;
using protocol::ArgType;
using protocol::RunMode;

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 500;

Result<Json> search_meetings(const SearchContext& context, const Args& args) {
  // An absent limit means 50. A limit below 1 is refused, and one above 500 is cut to 500, so 1000
  // searches for at most 500 meetings.
  std::int64_t limit = args.optional_integer("limit").value_or(kDefaultLimit);
  if (limit < 1) return fail(AppError::general("Search limit must be at least 1"));
  CORVANE_TRY(db, db::opened(context.database));
  CORVANE_TRY(results, db->search_meetings(args.text("query"), std::min(limit, kMaxLimit)));
  // When nothing matches, the answer is an empty array rather than null.
  Json list = Json::array();
  for (const auto& result : results) list.push_back(db::to_json(result));
  return list;
}

}  // namespace

void register_commands(protocol::Dispatcher& dispatcher, const SearchContext& context) {
  dispatcher.add({"search_meetings",
                  RunMode::Async,
                  {{"query", ArgType::Text}, {"limit", ArgType::Integer, true}},
                  bound(context, search_meetings)});
}

}  // namespace corvane::commands::search
