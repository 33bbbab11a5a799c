#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/commands.h"
#include "protocol/dispatcher.h"
#include "support/temp_dir.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

// An asynchronous command that hands work to the blocking pool while the App
// goes away: the App must wait for that work, not leave it on a dead pool.
TEST(AppShutdown, WaitsForBlockingWorkThatAnAsyncTaskStartsLate) {
  std::atomic<bool> blocking_work_done = false;
  {
    testing::TempDir dir;
    App app(dir.path());
    std::promise<void> started;
    app.async_pool().post([&] {
      started.set_value();
      std::this_thread::sleep_for(200ms);  // the App's destructor is running meanwhile
      app.blocking_pool().post([&] {
        std::this_thread::sleep_for(50ms);
        blocking_work_done = true;
      });
    });
    started.get_future().wait();
  }
  EXPECT_TRUE(blocking_work_done);
}

// An App without a database or a shell, as some tests make it: its commands
// that need either fail clearly.
TEST(AppWiring, WithoutADatabaseItsCommandsFailClearly) {
  testing::TempDir dir;
  App app(dir.path());
  EXPECT_EQ(app.database(), nullptr);
  EXPECT_EQ(app.window_host(), nullptr);
  EXPECT_EQ(app.save_dialog(), nullptr);
  protocol::Dispatcher dispatcher(app.async_pool(), app.long_pool());
  register_commands(app, dispatcher);
  for (const char* name : {"get_settings", "list_meetings"}) {
    std::promise<protocol::Reply> answer;
    ASSERT_TRUE(dispatcher.dispatch(name, nullptr, [&](protocol::Reply reply) { answer.set_value(std::move(reply)); }));
    auto reply = answer.get_future().get();
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, "Database is not open") << name;
  }
}

}  // namespace
}  // namespace corvane::app
