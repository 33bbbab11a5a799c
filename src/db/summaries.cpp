/*
 * Summary and action item rows, as methods of Database. Every method holds mutex_ across all its
 * statements. Reads go through query() with a row reader whose column order must match its SELECT,
 * and writes go through execute(). replace_summary swaps a meeting's title, summary, action items
 * and status in one transaction, so a failure anywhere leaves the previous summary in place.
 */
#include <sqlite3.h>

#include "db/connection.h"
#include "db/meeting_updates.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

Result<SummaryRow> read_summary(const Statement& row) {
  // Columns are read by position, 0 to 11, in the SELECT order of get_summary; the last four may
  // be NULL.
  CORVANE_TRY(id, row.integer(0));
  CORVANE_TRY(meeting_id, row.integer(1));
  CORVANE_TRY(summary, row.text(2));
  CORVANE_TRY(key_points, row.text(3));
  CORVANE_TRY(decisions, row.text(4));
  CORVANE_TRY(provider, row.text(5));
  CORVANE_TRY(model, row.text(6));
  CORVANE_TRY(created_at, row.text(7));
  CORVANE_TRY(context_window, row.optional_integer(8));
  CORVANE_TRY(parts, row.optional_integer(9));
  CORVANE_TRY(template_id, row.optional_integer(10));
  CORVANE_TRY(template_name, row.optional_text(11));
  return SummaryRow{id,    meeting_id, summary,        key_points, decisions,   provider,
                    model, created_at, context_window, parts,      template_id, template_name};
}

Result<ActionItemRow> read_action_item(const Statement& row) {
  CORVANE_TRY(id, row.integer(0));
  CORVANE_TRY(meeting_id, row.integer(1));
  CORVANE_TRY(description, row.text(2));
  CORVANE_TRY(assignee, row.optional_text(3));
  CORVANE_TRY(completed, row.integer(4));
  // completed is stored as an integer, and any nonzero value reads as done.
  return ActionItemRow{id, meeting_id, description, assignee, completed != 0};
}

Status insert_items(sqlite3* connection, std::int64_t meeting_id, const std::vector<ActionItemRaw>& items) {
  // One prepared insert is reused for every item; the caller supplies the lock and the
  // transaction.
  CORVANE_TRY(insert,
              Statement::prepare(connection,
                                 "INSERT INTO action_items (meeting_id, description, assignee) VALUES (?1, ?2, ?3)"));
  for (const auto& item : items) {
    // A missing assignee binds as NULL.
    insert.bind(1, meeting_id).bind(2, std::string_view(item.description)).bind(3, item.assignee);
    CORVANE_CHECK(insert.run());
    // Reset clears the bindings before the next item binds all three again.
    CORVANE_CHECK(insert.reset());
  }
  return {};
}

// Leaves context_window, parts, template_id and template_name out of the insert.
constexpr const char* kInsertSummary =
    "INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kInsertMadeSummary =
    "INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model, context_window, parts, "
    "template_id, template_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

}  // namespace

Status Database::insert_summary(std::int64_t meeting_id, std::string_view summary, std::string_view key_points,
                                std::string_view decisions, std::string_view provider, std::string_view model) {
  std::lock_guard lock(mutex_);
  // A single statement, so it needs no transaction.
  return execute(connection_, kInsertSummary, meeting_id, summary, key_points, decisions, provider, model);
}

Result<std::optional<SummaryRow>> Database::get_summary(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  // created_at has whole seconds: of two summaries stored within one second,
  // the one inserted later (the higher id) is the newer.
  CORVANE_TRY(
      rows,
      query(
          connection_,
          "SELECT id, meeting_id, summary, key_points, decisions, provider, model, created_at, context_window, parts, "
          "template_id, template_name "
          "FROM summaries WHERE meeting_id = ?1 ORDER BY created_at DESC, id DESC LIMIT 1",
          read_summary, meeting_id));
  // A meeting with no summary yields an empty optional, not an error.
  if (rows.empty()) return std::optional<SummaryRow>();
  return std::optional<SummaryRow>(std::move(rows.front()));
}

Status Database::insert_action_items(std::int64_t meeting_id, const std::vector<ActionItemRaw>& items) {
  std::lock_guard lock(mutex_);
  // Either every item is stored or none is: the first failing insert rolls back the earlier ones.
  return in_transaction(connection_, [&] { return insert_items(connection_, meeting_id, items); });
}

Status Database::replace_summary(std::int64_t meeting_id, const NewSummary& summary, std::string_view status) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Status {
    if (summary.title) {
      // The title changes only when the new summary carries one.
      CORVANE_CHECK(execute(connection_, kSetMeetingTitle, std::string_view(*summary.title), meeting_id));
    }
    CORVANE_CHECK(execute(connection_, "DELETE FROM summaries WHERE meeting_id = ?1", meeting_id));
    // Deleting both tables' rows first leaves the meeting with only the summary and items inserted
    // below.
    CORVANE_CHECK(execute(connection_, "DELETE FROM action_items WHERE meeting_id = ?1", meeting_id));
    CORVANE_CHECK(execute(connection_, kInsertMadeSummary, meeting_id, std::string_view(summary.summary),
                          std::string_view(summary.key_points), std::string_view(summary.decisions),
                          std::string_view(summary.provider), std::string_view(summary.model), summary.context_window,
                          summary.parts, summary.template_id, summary.template_name));
    CORVANE_CHECK(insert_items(connection_, meeting_id, summary.action_items));
    // Being inside the transaction, the status changes only when every step before it succeeded.
    return execute(connection_, kSetMeetingStatus, status, meeting_id);
  });
}

Result<std::vector<ActionItemRow>> Database::get_action_items(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  // Items come back in insertion order.
  return query(connection_,
               "SELECT id, meeting_id, description, assignee, completed FROM action_items "
               "WHERE meeting_id = ?1 ORDER BY id ASC",
               read_action_item, meeting_id);
}

Result<bool> Database::set_action_item_completed(std::int64_t id, bool completed) {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(execute(connection_, "UPDATE action_items SET completed = ?1 WHERE id = ?2",
                        std::int64_t{completed ? 1 : 0}, id));
  // sqlite3_changes counts every row the WHERE matched, even one already holding that value, so
  // false means no item has that id.
  return sqlite3_changes(connection_) > 0;
}

}  // namespace corvane::db
