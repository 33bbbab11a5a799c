/*
 * Tests TaskPool through posted and submitted tasks: a fixed number of workers runs blocked tasks
 * while the rest wait in the queue, a single worker runs tasks in posting order, and a throwing
 * task leaves its worker alive. The first two tests rely on the pool's destructor running every
 * queued task before it returns.
 */
#include "util/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace corvane::util {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, ManyBlockedTasksQueueBehindAFixedNumberOfWorkers) {
  constexpr int kTasks = 500;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running = 0;
  std::atomic<int> most_at_once = 0;
  std::atomic<int> finished = 0;
  {
    TaskPool pool("test", 3);
    for (int i = 0; i < kTasks; ++i) {
      pool.post([&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        int now = ++running;
        // On failure compare_exchange_weak reloads seen, so the loop retries until it stores now
        // or another thread has stored a value at least as large.
        for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
        }
        released.wait();
        --running;
        ++finished;
      });
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The first three workers block on released, so a count above three here would mean a fourth
    // thread took a task.
    std::this_thread::sleep_for(100ms);  // room for any extra worker to show up
    EXPECT_EQ(running, 3);
    EXPECT_EQ(finished, 0);
    release.set_value();
  }  // the pool finishes its queue before it goes
  EXPECT_EQ(finished, kTasks);
  EXPECT_EQ(most_at_once, 3);
  EXPECT_EQ(threads.size(), 3u);
}

TEST(TaskPool, QueuedTasksRunInOrderAndMayPostMoreWhileThePoolGoes) {
  std::vector<int> order;
  {
    TaskPool pool("test", 1);
    for (int i = 0; i < 5; ++i) {
      pool.post([&order, &pool, i] {
        order.push_back(i);
        // This post may come while the destructor is already draining, so expecting 5 checks that
        // such late posts still run.
        if (i == 4) pool.post([&order] { order.push_back(5); });
      });
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(TaskPool, ATaskThatThrowsLeavesTheWorkerRunning) {
  TaskPool pool("test", 1);
  pool.post([] { throw std::runtime_error("broken task"); });
  auto after = pool.submit([] { return 7; });
  // Had the throw ended the only worker, this task would never run; the bounded wait turns that
  // hang into a failure.
  ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(after.get(), 7);
}

}  // namespace
}  // namespace corvane::util
