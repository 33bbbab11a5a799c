#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

}  // namespace
}  // namespace corvane::app
