/*
 * Wraps the SQLite C API for the rest of the database code. Statement owns one prepared statement
 * and keeps the first bind failure, so a chain of binds needs no checks. It reads a column only
 * when its stored type is the one asked for. A Statement is prepared, bound, stepped and read,
 * then optionally reset for reuse; the free functions run parameterless scripts and roll back.
 * Every error carries SQLite's message for the connection.
 */
#include "db/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "util/log.h"

namespace corvane::db {

AppError sqlite_error(sqlite3* connection) { return AppError::db(sqlite3_errmsg(connection)); }

Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so the SQL need not end in a NUL.
  if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    return fail(sqlite_error(connection));
  }
  return Statement(connection, statement);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), bind_status_(other.bind_status_) {
  // The moved-from object keeps a null statement, which sqlite3_finalize accepts as a no-op.
  other.statement_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, double value) {
  // Only the first failed bind is recorded; later binds are skipped and step() reports the
  // failure.
  if (bind_status_ == SQLITE_OK) bind_status_ = sqlite3_bind_double(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (bind_status_ == SQLITE_OK) bind_status_ = sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (bind_status_ == SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after the call.
    bind_status_ = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (bind_status_ == SQLITE_OK) bind_status_ = sqlite3_bind_null(statement_, index);
  return *this;
}

Result<bool> Statement::step() {
  // A bind failure surfaces here, before any row is stepped, as the connection's last error
  // message.
  if (bind_status_ != SQLITE_OK) return fail(sqlite_error(connection_));
  int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  return fail(sqlite_error(connection_));
}

Status Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return fail(row.error());
    // Any rows are stepped past and dropped.
    if (!*row) return {};
  }
}

Status Statement::reset() {
  // The code from sqlite3_reset only repeats the last step's outcome, which step() already
  // reported. Clearing the bindings makes every parameter NULL until it is bound again.
  sqlite3_reset(statement_);
  if (sqlite3_clear_bindings(statement_) != SQLITE_OK) return fail(sqlite_error(connection_));
  return {};
}

AppError Statement::column_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(statement_, column);
  int type = sqlite3_column_type(statement_, column);
  // Names the storage class of the value in the current row with SQL type names, for the message.
  const char* found = type == SQLITE_NULL      ? "NULL"
                      : type == SQLITE_INTEGER ? "INTEGER"
                      : type == SQLITE_FLOAT   ? "REAL"
                      : type == SQLITE_TEXT    ? "TEXT"
                                               : "BLOB";
  return AppError::db(fmt::format("Invalid column type {} at index: {}, name: {}; expected {}", found, column,
                                  name ? name : "?", wanted));
}

Result<std::int64_t> Statement::integer(int column) const {
  // There is no conversion: a REAL, TEXT or NULL value fails instead of being coerced.
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return fail(column_error(column, "INTEGER"));
  return sqlite3_column_int64(statement_, column);
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  int type = sqlite3_column_type(statement_, column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return fail(column_error(column, "INTEGER"));
  return sqlite3_column_int64(statement_, column);
}

Result<std::string> Statement::text(int column) const {
  CORVANE_TRY(view, text_view(column));
  return std::string(view);
}

std::string_view Statement::checked_text(int column) const {
  // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is of the UTF-8
  // text it returned.
  auto data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

Result<std::string_view> Statement::text_view(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return fail(column_error(column, "TEXT"));
  return checked_text(column);
}

// The type is asked once: big replies read hundreds of thousands of columns.
Result<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
  int type = sqlite3_column_type(statement_, column);
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return fail(column_error(column, "TEXT"));
  return checked_text(column);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::optional<std::string>();
  return text(column);
}

Status execute_script(sqlite3* connection, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(connection, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec's own message is preferred, and it is copied before sqlite3_free releases it.
    std::string text = message ? message : sqlite3_errmsg(connection);
    sqlite3_free(message);
    return fail(AppError::db(text));
  }
  return {};
}

void roll_back(sqlite3* connection) {
  if (auto rolled_back = execute_script(connection, "ROLLBACK"); !rolled_back) {
    log::error("corvane::db", "rollback failed: {}", rolled_back.error().display());
  }
}

}  // namespace corvane::db
