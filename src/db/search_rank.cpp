// Runs on the thread that holds the database's lock; no lock of its own.
#include "db/search_rank.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "db/fts_tokens.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// A phrase held by fewer rows than this among the newest is counted exactly
// over the whole index; a common one is counted over the newest rows only.
constexpr std::int64_t kSampleRows = 50'000;
constexpr std::int64_t kExactBelow = 500;
constexpr std::int64_t kMostCounted = 100'000;

// FTS5's bm25 for one row, with each phrase's inverse document frequency
// from the given numbers of rows instead of a count over the whole index.
void rank_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argument_count,
              sqlite3_value** arguments) {
  int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int row_size = 0;
  int instances = 0;
  if (api->xRowCount(fts, &rows) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &tokens) != SQLITE_OK ||
      api->xColumnSize(fts, -1, &row_size) != SQLITE_OK || api->xInstCount(fts, &instances) != SQLITE_OK) {
    sqlite3_result_error(context, "corvane_rank could not read the row", -1);
    return;
  }
  std::vector<double> frequency(static_cast<std::size_t>(std::max(phrases, 0)), 0.0);
  for (int i = 0; i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    if (api->xInst(fts, i, &phrase, &column, &offset) == SQLITE_OK && phrase >= 0 && phrase < phrases) {
      frequency[static_cast<std::size_t>(phrase)] += 1.0;
    }
  }
  double average = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 1.0;
  double length_norm = kK1 * (1.0 - kB + kB * row_size / std::max(average, 1.0));
  double score = 0.0;
  for (int i = 0; i < phrases; ++i) {
    double hits =
        i < argument_count ? std::clamp(sqlite3_value_double(arguments[i]), 0.0, static_cast<double>(rows)) : 0.0;
    double idf = std::log((static_cast<double>(rows) - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    double f = frequency[static_cast<std::size_t>(i)];
    score += idf * (f * (kK1 + 1.0)) / (f + length_norm);
  }
  sqlite3_result_double(context, -score);
}

// 1 when the row holds every phrase of the query side by side, in order
// (the words as the user typed them), else 0; 0 for a query of one phrase.
void phrases_adjacent(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**) {
  int phrases = api->xPhraseCount(fts);
  int instances = 0;
  if (phrases < 2 || api->xInstCount(fts, &instances) != SQLITE_OK) {
    sqlite3_result_int(context, 0);
    return;
  }
  // Where each phrase must start, relative to the first one.
  std::vector<int> shift(static_cast<std::size_t>(phrases), 0);
  for (int i = 1; i < phrases; ++i)
    shift[static_cast<std::size_t>(i)] = shift[static_cast<std::size_t>(i - 1)] + api->xPhraseSize(fts, i - 1);
  std::set<std::tuple<int, int, int>> found;  // phrase, column, offset
  for (int i = 0; i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    if (api->xInst(fts, i, &phrase, &column, &offset) == SQLITE_OK) found.emplace(phrase, column, offset);
  }
  for (const auto& [phrase, column, offset] : found) {
    if (phrase != 0) continue;
    bool all = true;
    for (int next = 1; next < phrases && all; ++next) {
      all = found.contains({next, column, offset + shift[static_cast<std::size_t>(next)]});
    }
    if (all) {
      sqlite3_result_int(context, 1);
      return;
    }
  }
  sqlite3_result_int(context, 0);
}

Result<std::int64_t> count_matches(sqlite3* connection, const char* sql, std::string_view phrase, std::int64_t bound) {
  CORVANE_TRY(statement, Statement::prepare(connection, sql));
  statement.bind(1, phrase);
  statement.bind(2, bound);
  CORVANE_TRY(has_row, statement.step());
  if (!has_row) return std::int64_t{0};
  return statement.integer(0);
}

}  // namespace

Status register_search_rank(sqlite3* connection) {
  fts5_api* api = find_fts5_api(connection);
  if (!api) return fail(AppError::db("full-text search is not available in this SQLite"));
  if (api->xCreateFunction(api, "corvane_rank", nullptr, rank_row, nullptr) != SQLITE_OK ||
      api->xCreateFunction(api, "corvane_adjacent", nullptr, phrases_adjacent, nullptr) != SQLITE_OK) {
    return fail(AppError::db("the search ranking could not be registered"));
  }
  return {};
}

Result<double> phrase_rows(sqlite3* connection, std::string_view phrase) {
  // Titles and summaries (negative rowids) are a few rows per meeting.
  CORVANE_TRY(meeting_rows, count_matches(connection,
                                          "SELECT count(*) FROM (SELECT 1 FROM search_index WHERE search_index "
                                          "MATCH ?1 AND rowid < 0 LIMIT ?2)",
                                          phrase, kMostCounted));
  CORVANE_TRY(newest, Statement::prepare(connection, "SELECT coalesce(max(id), 0) FROM transcript_segments"));
  CORVANE_TRY(has_row, newest.step());
  if (!has_row) return static_cast<double>(meeting_rows);
  CORVANE_TRY(last_id, newest.integer(0));
  std::int64_t sample = std::min(last_id, kSampleRows);
  CORVANE_TRY(recent,
              count_matches(connection, "SELECT count(*) FROM search_index WHERE search_index MATCH ?1 AND rowid > ?2",
                            phrase, last_id - sample));
  if (recent >= kExactBelow) {
    return static_cast<double>(meeting_rows) +
           static_cast<double>(recent) / static_cast<double>(sample) * static_cast<double>(last_id);
  }
  CORVANE_TRY(segment_rows, count_matches(connection,
                                          "SELECT count(*) FROM (SELECT 1 FROM search_index WHERE search_index "
                                          "MATCH ?1 AND rowid > 0 LIMIT ?2)",
                                          phrase, kMostCounted));
  return static_cast<double>(meeting_rows + segment_rows);
}

}  // namespace corvane::db
