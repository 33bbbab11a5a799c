// The writer thread's wake-up: every post is taken exactly once, a waiter
// asleep until a far deadline is woken by a post from another thread, and
// a wait without posts ends at its deadline.
#include "platform/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WakeSignal, EachPostIsTakenOnceAndAWaitWithoutOneEndsAtItsDeadline) {
  WakeSignal signal;
  for (int i = 0; i < 3; ++i) signal.post();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(signal.wait_until(Clock::now() + 1s));
  auto deadline = Clock::now() + 30ms;
  EXPECT_FALSE(signal.wait_until(deadline));
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_FALSE(signal.wait_until(Clock::now() - 1s)) << "a deadline already past answers at once";
}

TEST(WakeSignal, APostFromAnotherThreadWakesASleepingWaiter) {
  WakeSignal signal;
  std::jthread poster([&] {
    std::this_thread::sleep_for(50ms);
    signal.post();
  });
  // Without the wake-up this would sleep for the whole minute.
  auto started = Clock::now();
  EXPECT_TRUE(signal.wait_until(started + 60s));
  EXPECT_LT(Clock::now() - started, 30s);
}

TEST(WakeSignal, PostsFromManyThreadsAreNeitherLostNorDoubled) {
  WakeSignal signal;
  constexpr int kThreads = 4, kPerThread = 20000;
  std::atomic<int> taken{0};
  std::jthread waiter([&] {
    while (taken < kThreads * kPerThread && signal.wait_until(Clock::now() + 10s)) ++taken;
  });
  {
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) signal.post();
      });
  }
  waiter.join();
  EXPECT_EQ(taken, kThreads * kPerThread);
  EXPECT_FALSE(signal.wait_until(Clock::now() + 20ms)) << "no post left over";
}

}  // namespace
}  // namespace corvane::platform
