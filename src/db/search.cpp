// The user's text never reaches FTS5's query language as it is: it is split
// into words, each word into index terms by the index's own tokenizer, and
// every word becomes a quoted phrase of those terms (the last one a prefix).
// Quotes, operators, parentheses or a lone `"` are therefore plain text, and
// text without any word gives no query at all.
#include <fmt/format.h>
#include <sqlite3.h>

#include "db/connection.h"
#include "db/fts_tokens.h"
#include "db/search_rank.h"
#include "db/snippet.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

constexpr std::size_t kHitsPerMeeting = 3;

struct ParsedQuery {
  std::string match;                      // every word, in any place of a document
  std::vector<std::string> word_phrases;  // each word alone, as `match` holds it
  QueryTerms terms;
};

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t begin = text.find_first_not_of(" \t\r\n\f\v", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\r\n\f\v", begin);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

// A double quote inside an FTS5 string is written twice.
std::string quoted(const std::vector<std::string>& terms) {
  std::string phrase = "\"";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) phrase += ' ';
    for (char c : terms[i]) phrase += (c == '"') ? std::string("\"\"") : std::string(1, c);
  }
  return phrase + "\"";
}

Result<ParsedQuery> parse_query(sqlite3* connection, std::string_view text) {
  std::vector<std::vector<std::string>> words;
  for (auto word : split_words(text)) {
    CORVANE_TRY(tokens, index_tokens(connection, word));
    std::vector<std::string> terms;
    for (auto& token : tokens) terms.push_back(std::move(token.folded));
    if (!terms.empty()) words.push_back(std::move(terms));
  }
  ParsedQuery query;
  if (words.empty()) return query;
  std::vector<std::string> all_terms;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!query.match.empty()) query.match += ' ';
    query.word_phrases.push_back(quoted(words[i]));
    query.match += query.word_phrases.back();
    all_terms.insert(all_terms.end(), words[i].begin(), words[i].end());
  }
  query.match += '*';
  query.word_phrases.back() += '*';
  query.terms.prefix = all_terms.back();
  query.terms.exact.assign(all_terms.begin(), all_terms.end() - 1);
  return query;
}

// Hits are grouped by meeting. A hit holding all the words side by side ranks
// above one where they are scattered (bm25 alone does not look at distance),
// then bm25 orders; a meeting ranks by its best hit. Only the newest
// kCandidateSegments matching segments are kept (segment ids grow with time;
// FTS5 walks a match newest first and stops at the limit), and only they are
// scored: corvane_rank is bm25 with each word's number of rows given (see
// search_rank.h), so no word's whole list of rows is read, and
// corvane_adjacent tells a phrase from the positions the match already has.
// Titles and summaries are all scored.
constexpr std::int64_t kCandidateSegments = 2000;

constexpr const char* kSearchSql = R"sql(
WITH hits AS (
    SELECT * FROM (SELECT rowid AS doc, corvane_rank(search_index{row_counts}) AS score,
                          corvane_adjacent(search_index) AS phrase
                   FROM search_index WHERE search_index MATCH ?1 AND rowid > 0 ORDER BY rowid DESC LIMIT ?5)
    UNION ALL
    SELECT rowid, corvane_rank(search_index{row_counts}), corvane_adjacent(search_index)
    FROM search_index WHERE search_index MATCH ?1 AND rowid < 0
), placed AS (
    SELECT h.doc, h.score, h.phrase,
           CASE WHEN h.doc > 0 THEN ts.meeting_id ELSE (-h.doc) / 2 END AS meeting
    FROM hits h LEFT JOIN transcript_segments ts ON h.doc > 0 AND ts.id = h.doc
), ranked AS (
    SELECT doc, meeting, row_number() OVER w AS n,
           first_value(phrase) OVER w AS best_phrase, first_value(score) OVER w AS best_score
    FROM placed WHERE meeting IS NOT NULL
    WINDOW w AS (PARTITION BY meeting ORDER BY phrase DESC, score, doc)
), chosen AS (
    SELECT doc, meeting, n, dense_rank() OVER (ORDER BY best_phrase DESC, best_score, meeting) AS place
    FROM ranked WHERE n <= ?3
)
SELECT c.meeting, m.title, m.created_at, m.duration_seconds, c.doc, ts.speaker, ts.start_ms,
       CASE WHEN c.doc > 0 THEN ts.content
            WHEN c.doc % 2 = 0 THEN m.title
            ELSE (SELECT body FROM search_summary_text st WHERE st.meeting_id = c.meeting) END
FROM chosen c
JOIN meetings m ON m.id = c.meeting
LEFT JOIN transcript_segments ts ON c.doc > 0 AND ts.id = c.doc
WHERE c.place <= ?4
ORDER BY c.place, c.n
)sql";

// A question's words, each a phrase of its own and any one enough to match;
// bm25 weighs the rare ones above the words every segment has.
std::vector<std::string> question_phrases(sqlite3* connection, std::string_view text) {
  std::vector<std::string> phrases;
  for (auto word : split_words(text)) {
    auto tokens = index_tokens(connection, word);
    if (!tokens) continue;
    std::vector<std::string> terms;
    for (auto& token : *tokens) terms.push_back(std::move(token.folded));
    if (!terms.empty()) phrases.push_back(quoted(terms));
  }
  return phrases;
}

constexpr const char* kRankSegmentsSql = R"sql(
SELECT ts.id, ts.meeting_id
FROM search_index JOIN transcript_segments ts ON ts.id = search_index.rowid
WHERE search_index MATCH ?1 AND search_index.rowid > 0 AND (?2 IS NULL OR ts.meeting_id = ?2)
ORDER BY corvane_rank(search_index{row_counts}), ts.id
LIMIT ?3
)sql";

Result<SegmentMatch> read_segment_match(const Statement& row) {
  CORVANE_TRY(segment_id, row.integer(0));
  CORVANE_TRY(meeting_id, row.integer(1));
  return SegmentMatch{segment_id, meeting_id};
}

// ", ?first, ?first+1, …": the rows of each phrase, bound after the
// statement's own parameters.
std::string row_count_parameters(int first, std::size_t phrases) {
  std::string parameters;
  for (std::size_t i = 0; i < phrases; ++i) parameters += fmt::format(", ?{}", first + i);
  return parameters;
}

Status bind_row_counts(sqlite3* connection, Statement& statement, int first, const std::vector<std::string>& phrases) {
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    CORVANE_TRY(rows, phrase_rows(connection, phrases[i]));
    statement.bind(first + static_cast<int>(i), rows);
  }
  return {};
}

HitKind kind_of(std::int64_t doc) {
  if (doc > 0) return HitKind::Segment;
  return (doc % 2 == 0) ? HitKind::Title : HitKind::Summary;
}

struct HitRow {
  SearchResult meeting;
  SearchHit hit;
  std::string text;
};

Result<HitRow> read_hit_row(const Statement& row) {
  HitRow read;
  CORVANE_TRY(meeting_id, row.integer(0));
  CORVANE_TRY(title, row.optional_text(1));
  CORVANE_TRY(created_at, row.text(2));
  CORVANE_TRY(duration, row.optional_integer(3));
  CORVANE_TRY(doc, row.integer(4));
  CORVANE_TRY(speaker, row.optional_text(5));
  CORVANE_TRY(start_ms, row.optional_integer(6));
  CORVANE_TRY(text, row.optional_text(7));
  read.meeting = SearchResult{meeting_id, title, created_at, duration, {}};
  read.hit.kind = kind_of(doc);
  if (read.hit.kind == HitKind::Segment) {
    read.hit.segment_id = doc;
    read.hit.start_ms = start_ms;
    read.hit.speaker = speaker;
  }
  read.text = text.value_or("");
  return read;
}

}  // namespace

Result<std::vector<SearchResult>> Database::search_meetings(std::string_view text, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  CORVANE_TRY(query, parse_query(connection_, text));
  if (query.match.empty() || limit < 1) return std::vector<SearchResult>();

  if (!rank_registered_) {
    CORVANE_CHECK(register_search_rank(connection_));
    rank_registered_ = true;
  }
  constexpr int kFirstRowCount = 6;
  std::string row_counts = row_count_parameters(kFirstRowCount, query.word_phrases.size());
  std::string sql = fmt::format(fmt::runtime(kSearchSql), fmt::arg("row_counts", row_counts));
  CORVANE_TRY(statement, Statement::prepare(connection_, sql));
  CORVANE_CHECK(bind_row_counts(connection_, statement, kFirstRowCount, query.word_phrases));
  statement.bind(1, std::string_view(query.match));
  statement.bind(3, static_cast<std::int64_t>(kHitsPerMeeting));
  statement.bind(4, limit);
  statement.bind(5, kCandidateSegments);

  std::vector<SearchResult> results;
  while (true) {
    CORVANE_TRY(has_row, statement.step());
    if (!has_row) break;
    CORVANE_TRY(row, read_hit_row(statement));
    if (results.empty() || results.back().meeting_id != row.meeting.meeting_id) {
      results.push_back(std::move(row.meeting));
    }
    CORVANE_TRY(tokens, index_tokens(connection_, row.text));
    row.hit.snippet = make_snippet(row.text, tokens, query.terms);
    results.back().hits.push_back(std::move(row.hit));
  }
  return results;
}

Result<std::vector<SegmentMatch>> Database::rank_segments(std::optional<std::int64_t> meeting_id, std::string_view text,
                                                          std::int64_t limit) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> phrases = question_phrases(connection_, text);
  if (phrases.empty() || limit < 1) return std::vector<SegmentMatch>();
  if (!rank_registered_) {
    CORVANE_CHECK(register_search_rank(connection_));
    rank_registered_ = true;
  }
  constexpr int kFirstRowCount = 4;
  std::string sql = fmt::format(fmt::runtime(kRankSegmentsSql),
                                fmt::arg("row_counts", row_count_parameters(kFirstRowCount, phrases.size())));
  CORVANE_TRY(statement, Statement::prepare(connection_, sql));
  CORVANE_CHECK(bind_row_counts(connection_, statement, kFirstRowCount, phrases));
  std::string match;
  for (const std::string& phrase : phrases) match += (match.empty() ? "" : " OR ") + phrase;
  statement.bind(1, std::string_view(match)).bind(2, meeting_id).bind(3, limit);
  std::vector<SegmentMatch> matches;
  while (true) {
    CORVANE_TRY(has_row, statement.step());
    if (!has_row) return matches;
    CORVANE_TRY(match_row, read_segment_match(statement));
    matches.push_back(match_row);
  }
}

}  // namespace corvane::db
