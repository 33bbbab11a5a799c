// Work carried from worker threads to the thread that runs GLib's default
// context: what the bridge's replies, events and window calls rely on.
#include "shell/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corvane::gtk {
namespace {

using namespace std::chrono_literals;

// Iterates the default context until `done`, as the application's loop would.
template <class Done>
bool run_loop_until(Done done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MainThreadPosts, WorkFromManyThreadsRunsOnTheMainThreadInTheOrderEachPosted) {
  auto main_thread = std::make_shared<MainThread>();
  constexpr int kThreads = 4, kPerThread = 200;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
  std::atomic<int> off_main{0}, finished{0};
  std::vector<std::jthread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        main_thread->post([&, t, i] {
          if (!main_thread->is_current()) ++off_main;
          seen[static_cast<size_t>(t)].push_back(i);
        });
        // Every tenth item waits for its answer, as a window call would.
        if (i % 10 == 0) {
          auto answer =
              main_thread->call<int>([&, t] { return static_cast<int>(seen[static_cast<size_t>(t)].size()); });
          ASSERT_TRUE(answer.has_value());
          EXPECT_EQ(*answer, i + 1);  // what was posted before it has run
        }
      }
      ++finished;
    });
  }
  ASSERT_TRUE(run_loop_until([&] {
    if (finished < kThreads) return false;
    for (auto& items : seen)
      if (items.size() < kPerThread) return false;
    return true;
  }));
  EXPECT_EQ(off_main, 0);
  for (auto& items : seen) {
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(items[static_cast<size_t>(i)], i);
  }
}

TEST(MainThreadPosts, ClosingReleasesAWaitingCallerAndDropsWhatIsStillQueued) {
  auto main_thread = std::make_shared<MainThread>();
  std::atomic<bool> ran{false};
  std::expected<int, std::string> answer = 0;
  std::jthread caller([&] {
    answer = main_thread->call<int>([&] {
      ran = true;
      return 7;
    });
  });
  // The caller's work is queued but the loop never turns: closing must free it.
  std::this_thread::sleep_for(50ms);
  main_thread->close();
  caller.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kEventLoopGone);
  main_thread->post([&] { ran = true; });
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

TEST(MainThreadPosts, WorkMayPostMoreAndCloseFromInside) {
  auto main_thread = std::make_shared<MainThread>();
  std::vector<std::string> ran;
  main_thread->post([&] {
    ran.push_back("first");
    main_thread->post([&] { ran.push_back("posted by first"); });
  });
  main_thread->post([&] { ran.push_back("second"); });
  ASSERT_TRUE(run_loop_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));

  // Closing from inside work drops what is queued behind it, and a caller
  // waiting on another thread is let go.
  ran.clear();
  std::expected<int, std::string> answer = 0;
  std::atomic<bool> waiting{false};
  main_thread->post([&] {
    ran.push_back("closes");
    main_thread->close();
  });
  main_thread->post([&] { ran.push_back("dropped"); });
  std::jthread caller([&] {
    waiting = true;
    answer = main_thread->call<int>([] { return 1; });
  });
  while (!waiting) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  caller.join();
  EXPECT_EQ(ran, std::vector<std::string>{"closes"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kEventLoopGone);
}

TEST(MainThreadPosts, WorkOutlivingItsMainThreadIsDroppedSafely) {
  std::atomic<bool> ran{false};
  {
    auto main_thread = std::make_shared<MainThread>();
    std::jthread([&] { main_thread->post([&] { ran = true; }); }).join();
  }
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::gtk
