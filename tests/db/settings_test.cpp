// The settings store against the real Secret Service (gnome-keyring, started
// by tools/with-test-services.sh) and against no Secret Service at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "db/settings_store.h"
#include "platform/credential_store.h"
#include "support/database_fixture.h"

namespace corvane::db {
namespace {

using testing::DatabaseTest;

std::vector<std::string> keys_of(const std::vector<Setting>& settings) {
  std::vector<std::string> keys;
  for (const auto& setting : settings) keys.push_back(setting.key);
  return keys;
}

class SettingsTable : public DatabaseTest {};

TEST_F(SettingsTable, NewDatabaseHasTheTenDefaultsInKeyOrder) {
  auto all = db_->get_all_settings();
  ASSERT_TRUE(all);
  EXPECT_EQ(keys_of(*all),
            (std::vector<std::string>{"ai_enabled", "ai_model", "ai_provider", "language", "onboarding_completed",
                                      "privacy_mode", "setup_mode", "theme", "transcription_mode", "whisper_model"}));
  EXPECT_EQ(all->front().value, "1");
  EXPECT_EQ(all->back().value, "base");
}

TEST_F(SettingsTable, UpsertReplacesAddsAndKeepsEmptyText) {
  ASSERT_TRUE(db_->set_setting("theme", "dark"));
  ASSERT_TRUE(db_->set_setting("brand_new", ""));
  EXPECT_EQ(*db_->get_setting("theme"), "dark");
  EXPECT_EQ(*db_->get_setting("brand_new"), "");
  EXPECT_FALSE(*db_->get_setting("never_set"));
  EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE key = 'theme'"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM settings"), "11");
}

TEST_F(SettingsTable, AStoredValueThatIsNotTextIsADatabaseError) {
  exec("UPDATE settings SET value = x'00' WHERE key = 'theme'");
  EXPECT_EQ(db_->get_setting("theme").error().kind(), ErrorKind::Db);
  EXPECT_EQ(db_->get_all_settings().error().kind(), ErrorKind::Db);
}

// A database whose API keys live in the session's Secret Service. Each test
// uses its own key values and removes what it stored.
class SecretSettings : public DatabaseTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_FAIL() << "run the tests through tools/with-test-services.sh";
    secrets_ = platform::make_system_credential_store();
    for (const char* key : {"openai_api_key", "anthropic_api_key"}) ASSERT_TRUE(secrets_->remove(key));
    auto opened = Database::open(dir_ / "secrets.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = *opened;
    store_ = std::make_unique<SettingsStore>(db_, secrets_);
  }
  void TearDown() override {
    for (const char* key : {"openai_api_key", "anthropic_api_key"}) (void)secrets_->remove(key);
  }
  // Whether the database file (or its WAL, named) still holds `text` anywhere.
  bool file_holds(const std::string& text, const char* file = "secrets.db") const {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.find(text) != std::string::npos;
  }

  std::shared_ptr<platform::CredentialStore> secrets_;
  std::unique_ptr<SettingsStore> store_;
};

TEST_F(SecretSettings, KeyIsWrittenToTheKeyringAndNeverToTheTable) {
  EXPECT_FALSE(*store_->get("openai_api_key"));
  ASSERT_TRUE(store_->set("openai_api_key", "sk-test-123"));
  EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE value LIKE '%sk-test%'"), "0");
  EXPECT_EQ(*secrets_->read("openai_api_key"), "sk-test-123");
  EXPECT_EQ(*store_->get("openai_api_key"), "sk-test-123");

  auto all = store_->all();
  ASSERT_TRUE(all);
  auto keys = keys_of(*all);
  ASSERT_EQ(keys.size(), 11u);
  EXPECT_EQ(keys[5], "openai_api_key");  // merged at its place in key order
  EXPECT_EQ((*all)[5].value, "sk-test-123");
}

TEST_F(SecretSettings, KeyLeftInTheTableIsReadUntilItsNextWriteMovesIt) {
  exec("INSERT INTO settings (key, value) VALUES ('anthropic_api_key', 'sk-ant-old')");
  EXPECT_EQ(*store_->get("anthropic_api_key"), "sk-ant-old");
  auto all = *store_->all();
  EXPECT_EQ(all[3].key, "anthropic_api_key");
  EXPECT_EQ(all[3].value, "sk-ant-old");

  ASSERT_TRUE(store_->set("anthropic_api_key", "sk-ant-new"));
  EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE key = 'anthropic_api_key'"), "0");
  EXPECT_EQ(*store_->get("anthropic_api_key"), "sk-ant-new");
  EXPECT_EQ(store_->all()->size(), 11u);
}

// An older version kept the key in the table, and so in the database file
// and its WAL; once the key is in the keyring, neither file holds its text.
TEST_F(SecretSettings, AKeyMovedToTheKeyringLeavesNoTraceInTheDatabaseFiles) {
  const std::string old_key = "sk-ant-left-behind-7f3c";
  exec("INSERT INTO settings (key, value) VALUES ('anthropic_api_key', '" + old_key + "')");
  exec("PRAGMA wal_checkpoint(PASSIVE)");
  exec("UPDATE settings SET value = 'dark' WHERE key = 'theme'");
  ASSERT_TRUE(file_holds(old_key));

  ASSERT_TRUE(store_->set("anthropic_api_key", "sk-ant-new"));
  EXPECT_FALSE(file_holds(old_key));
  EXPECT_FALSE(file_holds(old_key, "secrets.db-wal"));
  EXPECT_EQ(*store_->get("anthropic_api_key"), "sk-ant-new");
  EXPECT_EQ(*store_->get("theme"), "dark");
}

// At start-up, keys an older version left in the table go to the keyring
// and out of the file at once, not at their next save.
TEST_F(SecretSettings, StartUpMovesLeftoverKeysIntoTheKeyringOnce) {
  const std::string old_key = "sk-old-version-key-9d2e";
  exec("INSERT INTO settings (key, value) VALUES ('openai_api_key', '" + old_key + "')");
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(file_holds(old_key));

  EXPECT_EQ(store_->move_secrets_to_keyring().value_or(false), true);
  EXPECT_EQ(*secrets_->read("openai_api_key"), old_key);
  EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE key = 'openai_api_key'"), "0");
  EXPECT_FALSE(file_holds(old_key));
  EXPECT_FALSE(file_holds(old_key, "secrets.db-wal"));
  // Nothing left to move: the file is not rewritten again.
  EXPECT_EQ(store_->move_secrets_to_keyring().value_or(true), false);
}

TEST(MaskedSecret, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"short", "••••"},
      {"sk-12345678", "••••"},
      {"sk-123456789", "••••6789"},
      {"sk-ant-api03-abcdefghijklmnopWXYZ", "••••WXYZ"},
  };
  for (const auto& [value, masked] : cases) EXPECT_EQ(masked_secret(value), masked) << value;
}

TEST_F(SecretSettings, KeyringValueWinsOverALeftoverTableRow) {
  ASSERT_TRUE(secrets_->write("openai_api_key", "from-keyring"));
  exec("INSERT INTO settings (key, value) VALUES ('openai_api_key', 'from-table')");
  EXPECT_EQ(*store_->get("openai_api_key"), "from-keyring");
  auto all = *store_->all();
  EXPECT_EQ(all.size(), 11u);
  EXPECT_EQ(all[5].value, "from-keyring");
}

}  // namespace
}  // namespace corvane::db
