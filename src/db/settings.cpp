/*
 * Reads and writes rows of the settings table, each method holding the database mutex for its
 * whole run. get_setting answers an empty optional when no row has the key, and set_setting
 * inserts a key or replaces its value. wipe_setting and vacuum remove data and then run a
 * truncating WAL checkpoint, whose failure is only logged.
 */
#include <sqlite3.h>

#include "db/connection.h"
#include "db/sqlite.h"
#include "util/log.h"

namespace corvane::db {

namespace {

constexpr const char* kTarget = "corvane::db::settings";

Result<Setting> read_setting(const Statement& row) {
  CORVANE_TRY(key, row.text(0));
  CORVANE_TRY(value, row.text(1));
  return Setting{key, value};
}

Result<std::optional<std::string>> read_value(const Statement& row) {
  CORVANE_TRY(value, row.text(0));
  return std::optional<std::string>(std::move(value));
}

}  // namespace

Result<std::optional<std::string>> Database::get_setting(std::string_view key) {
  std::lock_guard lock(mutex_);
  // The key is unique (set_setting's ON CONFLICT(key) needs that), so rows holds at most one
  // value.
  CORVANE_TRY(rows, query(connection_, "SELECT value FROM settings WHERE key = ?1", read_value, key));
  if (rows.empty()) return std::optional<std::string>();
  return std::move(rows.front());
}

Status Database::set_setting(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  // The upsert keeps one row per key, and a repeated set overwrites the value in place.
  return execute(
      connection_,
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
}

// The delete overwrites the row's bytes, and the checkpoint copies the
// overwritten page into the database file and empties the WAL that still
// holds older copies.
Status Database::wipe_setting(std::string_view key) {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(execute_script(connection_, "PRAGMA secure_delete = ON"));
  // The status is kept rather than returned at once, so that secure_delete is switched off again
  // even when the delete fails. Only then is the failure passed on.
  Status deleted = execute(connection_, "DELETE FROM settings WHERE key = ?1", key);
  (void)execute_script(connection_, "PRAGMA secure_delete = OFF");
  CORVANE_CHECK(deleted);
  if (sqlite3_changes(connection_) == 0) return {};
  // A failed checkpoint is logged but not returned, because the row is already gone from the
  // table.
  int code = sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) {
    log::warn(kTarget, "could not checkpoint after removing {} from the table: {}", key, sqlite3_errstr(code));
  }
  return {};
}

Status Database::vacuum() {
  std::lock_guard lock(mutex_);
  CORVANE_CHECK(execute_script(connection_, "VACUUM"));
  // In WAL mode the rewritten pages reach the file itself only here.
  int code = sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) log::warn(kTarget, "could not checkpoint after rewriting the file: {}", sqlite3_errstr(code));
  return {};
}

Result<std::vector<Setting>> Database::get_all_settings() {
  std::lock_guard lock(mutex_);
  return query(connection_, "SELECT key, value FROM settings ORDER BY key", read_setting);
}

}  // namespace corvane::db
