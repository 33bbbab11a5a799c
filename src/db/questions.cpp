// Question rows. Each method takes the connection lock for its one
// statement. Citations are kept as a JSON array of {meeting_id, start_ms}.
#include <sqlite3.h>

#include "db/connection.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace corvane::db {

namespace {

// Writes the same {meeting_id, start_ms} keys that citations_from reads back.
std::string citations_text(const std::vector<Citation>& citations) {
  Json array = Json::array();
  for (const Citation& citation : citations) {
    array.push_back(Json{{"meeting_id", citation.meeting_id}, {"start_ms", citation.start_ms}});
  }
  return array.dump();
}

// Rows written by this code only; anything unreadable counts as no citations.
std::vector<Citation> citations_from(std::string_view text) {
  std::vector<Citation> citations;
  // Unlike string_array_or_empty, a bad entry is skipped alone:
  // [{"meeting_id":3,"start_ms":1200},{"meeting_id":3}] gives one citation.
  Json array = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!array.is_array()) return citations;
  for (const Json& entry : array) {
    auto meeting = entry.find("meeting_id");
    auto start = entry.find("start_ms");
    if (meeting == entry.end() || start == entry.end() || !meeting->is_number_integer() ||
        !start->is_number_integer()) {
      continue;
    }
    citations.push_back({meeting->get<std::int64_t>(), start->get<std::int64_t>()});
  }
  return citations;
}

Result<QuestionRow> read_question(const Statement& row) {
  CORVANE_TRY(id, row.integer(0));
  CORVANE_TRY(meeting_id, row.optional_integer(1));
  CORVANE_TRY(question, row.text(2));
  CORVANE_TRY(answer, row.text(3));
  CORVANE_TRY(citations, row.text(4));
  CORVANE_TRY(provider, row.text(5));
  CORVANE_TRY(model, row.text(6));
  CORVANE_TRY(created_at, row.text(7));
  // Column order follows the SELECT in list_questions.
  return QuestionRow{id, meeting_id, question, answer, citations_from(citations), provider, model, created_at};
}

}  // namespace

Result<std::int64_t> Database::insert_question(std::optional<std::int64_t> meeting_id, std::string_view question) {
  std::lock_guard lock(mutex_);
  // The row takes the table defaults: empty answer, [] citations and complete = 0, so
  // list_questions leaves it out until complete_question runs.
  CORVANE_CHECK(
      execute(connection_, "INSERT INTO questions (meeting_id, question) VALUES (?1, ?2)", meeting_id, question));
  // Read under the same lock as the insert, so the id is this row's.
  return sqlite3_last_insert_rowid(connection_);
}

Status Database::complete_question(const QuestionRow& answered) {
  std::lock_guard lock(mutex_);
  // The string returned by citations_text lives until the end of this full expression, so its
  // string_view stays valid through execute.
  return execute(connection_,
                 "UPDATE questions SET answer = ?1, citations = ?2, provider = ?3, model = ?4, complete = 1 "
                 "WHERE id = ?5",
                 std::string_view(answered.answer), std::string_view(citations_text(answered.citations)),
                 std::string_view(answered.provider), std::string_view(answered.model), answered.id);
}

Result<std::vector<QuestionRow>> Database::list_questions(std::optional<std::int64_t> meeting_id) {
  std::lock_guard lock(mutex_);
  // meeting_id IS ?1 matches NULL to NULL, so nullopt lists questions asked of all meetings and an
  // id lists only that meeting's; id order is asking order.
  return query(connection_,
               "SELECT id, meeting_id, question, answer, citations, provider, model, created_at FROM questions "
               "WHERE complete = 1 AND meeting_id IS ?1 ORDER BY id",
               read_question, meeting_id);
}

Result<bool> Database::delete_question(std::int64_t id) {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(execute(connection_, "DELETE FROM questions WHERE id = ?1", id));
  // sqlite3_changes counts the rows this DELETE removed, so false means no question had this id.
  return sqlite3_changes(connection_) > 0;
}

}  // namespace corvane::db
