#include "db/connection.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "util/log.h"
#include "db/schema.h"
#include "db/sqlite.h"

namespace corvane::db {

static_assert(kMigrations.size() == kSchemaVersion);

namespace {

constexpr const char* kTarget = "corvane::db::connection";

Status apply_connection_settings(sqlite3* connection) {
  sqlite3_extended_result_codes(connection, 1);
  if (sqlite3_busy_timeout(connection, 5000) != SQLITE_OK) return fail(sqlite_error(connection));
  // journal_mode answers with a row; a file that is already in WAL mode is not written.
  auto wal = Statement::prepare(connection, "PRAGMA journal_mode = WAL");
  if (!wal) return fail(wal.error());
  if (auto done = wal->run(); !done) return done;
  return execute_script(connection, "PRAGMA foreign_keys = ON");
}

Result<int> read_user_version(sqlite3* connection) {
  auto statement = Statement::prepare(connection, "PRAGMA user_version");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  auto version = statement->integer(0);
  if (!version) return fail(version.error());
  return static_cast<int>(*version);
}

Status run_migrations_from(sqlite3* connection, int current) {
  if (auto begun = execute_script(connection, "BEGIN DEFERRED"); !begun) return begun;
  Status outcome;
  for (int step = current; step < kSchemaVersion && outcome; ++step) {
    outcome = execute_script(connection, kMigrations[static_cast<std::size_t>(step)]);
  }
  if (outcome) outcome = execute_script(connection, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
  if (outcome) outcome = execute_script(connection, "COMMIT");
  if (!outcome) roll_back(connection);
  return outcome;
}

}  // namespace

Result<std::shared_ptr<Database>> Database::connect(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &connection, flags, nullptr) != SQLITE_OK) {
    AppError error = connection ? sqlite_error(connection) : AppError::db("out of memory");
    sqlite3_close(connection);
    return fail(error);
  }
  std::shared_ptr<Database> database(new Database(connection));
  if (auto configured = apply_connection_settings(connection); !configured) return fail(configured.error());
  return database;
}

Status Database::migrate() {
  std::lock_guard lock(mutex_);
  auto current = read_user_version(connection_);
  if (!current) return fail(current.error());
  if (*current == kSchemaVersion) return {};
  if (*current > kSchemaVersion) {
    return fail(AppError::db(fmt::format("database schema version {} is newer than this program supports ({})",
                                         *current, kSchemaVersion)));
  }
  if (auto migrated = run_migrations_from(connection_, *current); !migrated) return migrated;
  log::info(kTarget, "database migrated from version {} to {}", *current, kSchemaVersion);
  return {};
}

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path) {
  auto database = connect(path);
  if (!database) return database;
  if (auto migrated = (*database)->migrate(); !migrated) return fail(migrated.error());
  return database;
}

Database::~Database() { sqlite3_close_v2(connection_); }

}  // namespace corvane::db
