// The user's text never reaches FTS5's query language as it is: it is split
// into words, each word into index terms by the index's own tokenizer, and
// every word becomes a quoted phrase of those terms (the last one a prefix).
// Quotes, operators, parentheses or a lone `"` are therefore plain text, and
// text without any word gives no query at all.
#include <sqlite3.h>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/fts_tokens.h"
#include "db/snippet.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

constexpr std::size_t kHitsPerMeeting = 3;

struct ParsedQuery {
  std::string match;   // every word, in any place of a document
  std::string phrase;  // all words side by side; empty for a single term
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
    query.match += quoted(words[i]);
    all_terms.insert(all_terms.end(), words[i].begin(), words[i].end());
  }
  query.match += '*';
  query.terms.prefix = all_terms.back();
  query.terms.exact.assign(all_terms.begin(), all_terms.end() - 1);
  if (all_terms.size() > 1) query.phrase = quoted(all_terms) + "*";
  return query;
}

// Hits are grouped by meeting. A hit holding all the words side by side ranks
// above one where they are scattered (bm25 alone does not look at distance),
// then bm25 orders; a meeting ranks by its best hit. Only the newest
// kCandidateSegments matching segments are scored (segment ids grow with
// time): a word said in a large part of every meeting would otherwise cost a
// bm25 score for each of millions of segments. Titles and summaries are all
// scored. The newest phrase matches cover every phrase match among the
// candidates, since each phrase match is a match of all the words.
constexpr std::int64_t kCandidateSegments = 2000;

constexpr const char* kSearchSql = R"sql(
WITH hits AS (
    SELECT * FROM (SELECT rowid AS doc, bm25(search_index) AS score FROM search_index
                   WHERE search_index MATCH ?1 AND rowid > 0 ORDER BY rowid DESC LIMIT ?5)
    UNION ALL
    SELECT rowid, bm25(search_index) FROM search_index WHERE search_index MATCH ?1 AND rowid < 0
), phrase_hits AS (
    SELECT * FROM (SELECT rowid AS doc FROM search_index
                   WHERE search_index MATCH ?2 AND rowid > 0 ORDER BY rowid DESC LIMIT ?5)
    UNION ALL
    SELECT rowid FROM search_index WHERE search_index MATCH ?2 AND rowid < 0
), placed AS (
    SELECT h.doc, h.score,
           CASE WHEN h.doc > 0 THEN ts.meeting_id ELSE (-h.doc) / 2 END AS meeting,
           {phrase} AS phrase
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

constexpr const char* kPhraseTest = "(h.doc IN (SELECT doc FROM phrase_hits))";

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

  std::string sql = fmt::format(fmt::runtime(kSearchSql), fmt::arg("phrase", query.phrase.empty() ? "0" : kPhraseTest));
  CORVANE_TRY(statement, Statement::prepare(connection_, sql));
  statement.bind(1, std::string_view(query.match));
  statement.bind(2, std::string_view(query.phrase));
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

}  // namespace corvane::db
