// The settings commands through the dispatcher, against the session's real
// Secret Service (tools/with-test-services.sh starts one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "db/connection.h"
#include "platform/credential_store.h"
#include "protocol/dispatcher.h"
#include "support/temp_dir.h"

namespace corvane::commands {
namespace {

// The real credential store, noting which threads call it.
class CallerRecordingStore : public platform::CredentialStore {
 public:
  explicit CallerRecordingStore(std::shared_ptr<platform::CredentialStore> store) : store_(std::move(store)) {}

  std::expected<std::optional<std::string>, std::string> read(const std::string& key) override {
    note_caller();
    return store_->read(key);
  }
  std::expected<void, std::string> write(const std::string& key, const std::string& value) override {
    note_caller();
    return store_->write(key, value);
  }
  std::expected<void, std::string> remove(const std::string& key) override {
    note_caller();
    return store_->remove(key);
  }
  std::vector<std::thread::id> callers() {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  void note_caller() {
    std::lock_guard lock(mutex_);
    callers_.push_back(std::this_thread::get_id());
  }
  std::shared_ptr<platform::CredentialStore> store_;
  std::mutex mutex_;
  std::vector<std::thread::id> callers_;
};

// The window's thread dispatches the page's requests; a keyring call there
// would freeze the window for as long as the keyring takes (a locked one
// waits for the user to unlock it).
TEST(SettingsCommands, NeverCallTheKeyringOnTheThreadThatDispatches) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_FAIL() << "run the tests through tools/with-test-services.sh";
  testing::TempDir dir;
  auto store = std::make_shared<CallerRecordingStore>(platform::make_system_credential_store());
  auto db = db::Database::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().display();
  app::App app(dir.path(), *db, store);
  protocol::Dispatcher dispatcher(app.async_pool(), app.long_pool());
  app::register_commands(app, dispatcher);

  auto call = [&](const std::string& name, const Json& args) {
    std::promise<protocol::Reply> answer;
    EXPECT_TRUE(dispatcher.dispatch(name, args, [&](protocol::Reply reply) { answer.set_value(std::move(reply)); }));
    return answer.get_future().get();
  };
  EXPECT_TRUE(call("set_setting", {{"key", "openai_api_key"}, {"value", "sk-thread-test-4321"}}).ok);
  EXPECT_EQ(call("get_setting", {{"key", "openai_api_key"}}).value, "••••4321");
  auto all = call("get_settings", Json::object());
  EXPECT_TRUE(all.ok);
  // The page learns that a key is set, never the key.
  EXPECT_EQ(all.value.dump().find("sk-thread-test"), std::string::npos) << all.value.dump();
  EXPECT_NE(all.value.dump().find(R"({"key":"openai_api_key","value":"••••4321"})"), std::string::npos)
      << all.value.dump();

  auto callers = store->callers();
  EXPECT_GE(callers.size(), 3u);
  for (auto caller : callers) EXPECT_NE(caller, std::this_thread::get_id());
  (void)store->remove("openai_api_key");
}

}  // namespace
}  // namespace corvane::commands
