// Thin RAII over the SQLite C API: one statement, positional binding, typed
// column reads that fail on NULL or a wrong type. Errors carry SQLite's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::db {

// SQLite's message for the connection's last failure, as a Db error.
AppError sqlite_error(sqlite3* connection);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* connection, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind_null(int index);

  // Steps once: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end (for statements without rows).
  Status run();
  Status reset();

  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // Views into the current row: valid until the next step or reset.
  Result<std::string_view> text_view(int column) const;
  Result<std::optional<std::string_view>> optional_text_view(int column) const;

 private:
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
  AppError column_error(int column, const char* wanted) const;
  // The text of a column already known to hold TEXT.
  std::string_view checked_text(int column) const;

  sqlite3* connection_;
  sqlite3_stmt* statement_;
  int bind_status_ = 0;
};

// Runs one or more statements without parameters.
Status execute_script(sqlite3* connection, const char* sql);

// Ends the open transaction without keeping any of it. The failure that
// led here is what the caller reports; a failed rollback is only logged.
void roll_back(sqlite3* connection);

// Prepares `sql`, binds `values` to ?1, ?2, … and runs it to the end.
template <class... V>
Status execute(sqlite3* connection, std::string_view sql, const V&... values) {
  CORVANE_TRY(statement, Statement::prepare(connection, sql));
  int index = 0;
  (statement.bind(++index, values), ...);
  return statement.run();
}

// Prepares `sql`, binds `values` and maps every row with `read_row`.
template <class Row, class... V>
Result<std::vector<Row>> query(sqlite3* connection, std::string_view sql, Result<Row> (*read_row)(const Statement&),
                               const V&... values) {
  CORVANE_TRY(statement, Statement::prepare(connection, sql));
  int index = 0;
  (statement.bind(++index, values), ...);
  std::vector<Row> rows;
  while (true) {
    CORVANE_TRY(has_row, statement.step());
    if (!has_row) return rows;
    CORVANE_TRY(row, read_row(statement));
    rows.push_back(std::move(row));
  }
}

// Prepares `sql`, binds `values` and hands every row, read by `read_row`, to
// `visit` while the statement still holds it; no row outlives its visit.
template <class Row, class Visit, class... V>
Status for_each_row(sqlite3* connection, std::string_view sql, Result<Row> (*read_row)(const Statement&), Visit&& visit,
                    const V&... values) {
  CORVANE_TRY(statement, Statement::prepare(connection, sql));
  int index = 0;
  (statement.bind(++index, values), ...);
  while (true) {
    CORVANE_TRY(has_row, statement.step());
    if (!has_row) return {};
    CORVANE_TRY(row, read_row(statement));
    visit(row);
  }
}

// Runs `work` inside a deferred transaction: committed when it succeeds,
// rolled back (leaving nothing of it) when it or the commit fails.
template <class F>
Status in_transaction(sqlite3* connection, F work) {
  CORVANE_CHECK(execute_script(connection, "BEGIN DEFERRED"));
  Status outcome = work();
  if (outcome) outcome = execute_script(connection, "COMMIT");
  if (!outcome) roll_back(connection);
  return outcome;
}

}  // namespace corvane::db
