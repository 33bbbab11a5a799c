// A fresh, migrated database in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "db/connection.h"
#include "support/temp_dir.h"

namespace corvane::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_) << open_error_; }

  // Runs raw SQL for fixtures and checks that a store operation cannot express.
  void exec(const std::string& sql) {
    db_->with_connection([&](sqlite3* connection) {
      char* message = nullptr;
      ASSERT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
    });
  }

  std::string scalar(const std::string& sql) {
    return db_->with_connection([&](sqlite3* connection) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
      std::string value = "<no row>";
      if (sqlite3_step(statement) == SQLITE_ROW) {
        auto text = sqlite3_column_text(statement, 0);
        value = text ? reinterpret_cast<const char*>(text) : "<null>";
      }
      sqlite3_finalize(statement);
      return value;
    });
  }

  std::int64_t new_meeting() {
    auto meeting = db_->create_meeting();
    EXPECT_TRUE(meeting) << meeting.error().display();
    return meeting ? meeting->id : -1;
  }

  TempDir dir_;
  std::string open_error_;
  // Open from construction on, so that fixtures can hand it to what they build.
  std::shared_ptr<db::Database> db_ = open_database();

 private:
  std::shared_ptr<db::Database> open_database() {
    auto opened = db::Database::open(dir_ / "corvane.db");
    if (!opened) open_error_ = opened.error().display();
    return opened ? *opened : nullptr;
  }
};

}  // namespace corvane::testing
