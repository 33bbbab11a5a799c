/*
 * Opens the single SQLite connection and brings its schema to kSchemaVersion. connect opens the
 * file and sets extended result codes, a five-second busy timeout, WAL journaling and foreign
 * keys. migrate, under the database mutex, reads user_version and runs each missing migration in
 * one transaction before stamping the new version. open runs connect and then migrate, and the
 * destructor closes the connection.
 */
#include "db/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/schema.h"
#include "db/sqlite.h"
#include "util/log.h"

namespace corvane::db {

// There is one migration per version: kMigrations[n] takes a version-n file to n+1, so version 7
// needs seven entries.
static_assert(kMigrations.size() == kSchemaVersion);

namespace {

constexpr const char* kTarget = "corvane::db::connection";

Status apply_connection_settings(sqlite3* connection) {
  sqlite3_extended_result_codes(connection, 1);
  // A locked database is retried for up to 5000 ms before the call reports busy.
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
  // user_version is the single column of the single row. A new file reads 0, so every migration
  // runs on it.
  auto version = statement->integer(0);
  if (!version) return fail(version.error());
  return static_cast<int>(*version);
}

// Fails when a row points at a parent that is not there.
Status check_foreign_keys(sqlite3* connection) {
  CORVANE_TRY(check, Statement::prepare(connection, "PRAGMA foreign_key_check"));
  // Any row from foreign_key_check means a dangling reference, so stepping once is enough.
  CORVANE_TRY(broken, check.step());
  if (broken) return fail(AppError::db("a migration left rows without their meeting"));
  return {};
}

// Foreign keys are off while the migrations run (the pragma has no effect
// inside a transaction), so a migration that rebuilds a parent table does
// not cascade its drop to the children; they are checked before the commit.
Status run_migrations_from(sqlite3* connection, int current) {
  CORVANE_CHECK(execute_script(connection, "PRAGMA foreign_keys = OFF"));
  // If BEGIN fails, foreign keys are switched back on before the error is returned.
  Status outcome = execute_script(connection, "BEGIN DEFERRED");
  if (!outcome) {
    (void)execute_script(connection, "PRAGMA foreign_keys = ON");
    return outcome;
  }
  // Starts at the current version: from version 4 it runs kMigrations[4], [5] and [6], stopping at
  // the first failure.
  for (int step = current; step < kSchemaVersion && outcome; ++step) {
    outcome = execute_script(connection, kMigrations[static_cast<std::size_t>(step)]);
  }
  if (outcome) outcome = check_foreign_keys(connection);
  // The version is written inside the transaction, so it commits or rolls back together with the
  // migrations.
  if (outcome) outcome = execute_script(connection, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
  if (outcome) outcome = execute_script(connection, "COMMIT");
  // Any failed step, COMMIT included, rolls the whole batch back.
  if (!outcome) roll_back(connection);
  // Foreign keys are restored in every case. A failure to restore is reported only when the
  // migration succeeded; otherwise the migration's error is returned.
  if (auto restored = execute_script(connection, "PRAGMA foreign_keys = ON"); !restored && outcome) return restored;
  return outcome;
}

}  // namespace

Result<std::shared_ptr<Database>> Database::connect(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  // With NOMUTEX, SQLite does no locking on this connection; the class mutex serialises its use.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &connection, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure, and that handle carries the error
    // message. A null handle means allocation failed, and closing a null handle does nothing.
    AppError error = connection ? sqlite_error(connection) : AppError::db("out of memory");
    sqlite3_close(connection);
    return fail(error);
  }
  // The Database owns the handle before configuring it, so a configuration failure still closes
  // the connection through the destructor.
  std::shared_ptr<Database> database(new Database(connection));
  if (auto configured = apply_connection_settings(connection); !configured) return fail(configured.error());
  return database;
}

Status Database::migrate() {
  std::lock_guard lock(mutex_);
  auto current = read_user_version(connection_);
  if (!current) return fail(current.error());
  // An up-to-date file is left unwritten.
  if (*current == kSchemaVersion) return {};
  // A file newer than this program is refused, not opened against the older schema.
  if (*current > kSchemaVersion) {
    return fail(AppError::db(
        fmt::format("database schema version {} is newer than this program supports ({})", *current, kSchemaVersion)));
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
