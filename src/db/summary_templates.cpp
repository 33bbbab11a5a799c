// Summary template rows. Each method takes the connection lock for its one
// statement.
#include <sqlite3.h>

#include "db/connection.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

// Ends in a space so that a WHERE or ORDER BY clause can be appended directly.
constexpr const char* kTemplateColumns = "SELECT id, builtin, name, instructions, hidden FROM summary_templates ";

Result<SummaryTemplateRow> read_template(const Statement& row) {
  CORVANE_TRY(id, row.integer(0));
  // builtin is NULL for a template the user made.
  CORVANE_TRY(builtin, row.optional_text(1));
  CORVANE_TRY(name, row.text(2));
  CORVANE_TRY(instructions, row.text(3));
  CORVANE_TRY(hidden, row.integer(4));
  return SummaryTemplateRow{id, builtin, name, instructions, hidden != 0};
}

}  // namespace

Result<std::vector<SummaryTemplateRow>> Database::list_summary_templates() {
  std::lock_guard lock(mutex_);
  // builtin IS NULL sorts as 0 for built-ins and 1 for user templates, so built-ins come first,
  // and each group is ordered by id.
  return query(connection_, std::string(kTemplateColumns) + "ORDER BY builtin IS NULL, id", read_template);
}

Result<std::optional<SummaryTemplateRow>> Database::get_summary_template(std::int64_t id) {
  std::lock_guard lock(mutex_);
  CORVANE_TRY(rows, query(connection_, std::string(kTemplateColumns) + "WHERE id = ?1", read_template, id));
  if (rows.empty()) return std::optional<SummaryTemplateRow>();
  return std::optional<SummaryTemplateRow>(std::move(rows.front()));
}

Result<SummaryTemplateRow> Database::insert_summary_template(std::string_view name, std::string_view instructions) {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(
      execute(connection_, "INSERT INTO summary_templates (name, instructions) VALUES (?1, ?2)", name, instructions));
  // The row is rebuilt from the inputs rather than read back. The rowid is read under the same
  // lock, so no other insert on this connection comes between.
  return SummaryTemplateRow{sqlite3_last_insert_rowid(connection_), std::nullopt, std::string(name),
                            std::string(instructions), false};
}

Result<bool> Database::update_summary_template(std::int64_t id, std::string_view name, std::string_view instructions) {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(execute(connection_,
                        "UPDATE summary_templates SET name = ?1, instructions = ?2, updated_at = datetime('now') "
                        "WHERE id = ?3 AND builtin IS NULL",
                        name, instructions, id));
  // Only user templates can be edited; a built-in or unknown id changes nothing and yields false.
  return sqlite3_changes(connection_) > 0;
}

Result<bool> Database::set_summary_template_hidden(std::int64_t id, bool hidden) {
  std::lock_guard lock(mutex_);
  // Unlike edit and delete, hiding applies to built-ins too.
  CORVANE_CHECK(execute(connection_,
                        "UPDATE summary_templates SET hidden = ?1, updated_at = datetime('now') WHERE id = ?2",
                        std::int64_t{hidden ? 1 : 0}, id));
  return sqlite3_changes(connection_) > 0;
}

Result<bool> Database::delete_summary_template(std::int64_t id) {
  std::lock_guard lock(mutex_);
  // Built-ins are never deleted; the result is false when the id is built-in or absent.
  CORVANE_CHECK(execute(connection_, "DELETE FROM summary_templates WHERE id = ?1 AND builtin IS NULL", id));
  return sqlite3_changes(connection_) > 0;
}

}  // namespace corvane::db
