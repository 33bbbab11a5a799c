// The API keys are kept in the credential store, not the table. A key that an
// older database still holds in the table is read from there until its next
// write moves it into the store. Credential-store calls happen outside the
// database lock.
#include <algorithm>
#include <array>

#include <sqlite3.h>

#include "app/log.h"
#include "db/connection.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

constexpr const char* kTarget = "corvane::db::settings";
constexpr std::array<std::string_view, 2> kSecretKeys = {"openai_api_key", "anthropic_api_key"};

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

bool is_secret_setting(std::string_view key) {
  return std::ranges::find(kSecretKeys, key) != kSecretKeys.end();
}

Result<std::optional<std::string>> Database::get_table_setting(std::string_view key) {
  std::lock_guard lock(mutex_);
  CORVANE_TRY(rows, query(connection_, "SELECT value FROM settings WHERE key = ?1", read_value, key));
  if (rows.empty()) return std::optional<std::string>();
  return std::move(rows.front());
}

Status Database::set_table_setting(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  return execute(connection_,
                 "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 key, value);
}

Result<std::optional<std::string>> Database::get_setting(std::string_view key) {
  if (secrets_ && is_secret_setting(key)) {
    auto stored = secrets_->read(std::string(key));
    if (stored && *stored) return *stored;
    if (!stored) log::warn(kTarget, "credential store unavailable while reading {}: {}", key, stored.error());
  }
  return get_table_setting(key);
}

Status Database::set_setting(std::string_view key, std::string_view value) {
  if (!secrets_ || !is_secret_setting(key)) return set_table_setting(key, value);
  if (auto written = secrets_->write(std::string(key), std::string(value)); !written) {
    return fail(AppError::general("Failed to save " + std::string(key) + " in the system keyring: " + written.error()));
  }
  std::lock_guard lock(mutex_);
  return wipe_table_secret(key);
}

// The key an older version kept in the table must not stay readable in the
// file: the delete overwrites the row's bytes, and the checkpoint copies the
// overwritten page into the database file and empties the WAL that still
// holds older copies.
Status Database::wipe_table_secret(std::string_view key) {
  CORVANE_CHECK(execute_script(connection_, "PRAGMA secure_delete = ON"));
  Status deleted = execute(connection_, "DELETE FROM settings WHERE key = ?1", key);
  (void)execute_script(connection_, "PRAGMA secure_delete = OFF");
  CORVANE_CHECK(deleted);
  if (sqlite3_changes(connection_) == 0) return {};
  int code = sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) {
    log::warn(kTarget, "could not checkpoint after removing {} from the table: {}", key, sqlite3_errstr(code));
  }
  return {};
}

Result<std::vector<Setting>> Database::get_all_settings() {
  std::vector<Setting> settings;
  {
    std::lock_guard lock(mutex_);
    CORVANE_TRY(rows, query(connection_, "SELECT key, value FROM settings ORDER BY key", read_setting));
    settings = std::move(rows);
  }
  if (!secrets_) return settings;
  for (std::string_view key : kSecretKeys) {
    auto stored = secrets_->read(std::string(key));
    if (!stored) {
      log::warn(kTarget, "credential store unavailable while reading {}: {}", key, stored.error());
      continue;
    }
    if (!*stored) continue;
    auto place = std::ranges::lower_bound(settings, key, {}, [](const Setting& s) -> std::string_view { return s.key; });
    if (place != settings.end() && place->key == key) {
      place->value = **stored;
    } else {
      settings.insert(place, Setting{std::string(key), **stored});
    }
  }
  return settings;
}

}  // namespace corvane::db
