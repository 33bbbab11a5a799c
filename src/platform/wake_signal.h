// A count of wake-ups that one thread waits on with a deadline, and that any
// thread may add to without taking a lock or blocking (audio callbacks do).
//
// The standard library's timed semaphore wait is no substitute: before it
// blocks it polls with sleeps that grow from microseconds, so a thread that
// waits for blocks arriving every few tens of milliseconds wakes a dozen
// times for each one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvane::platform {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Adds one wake-up and wakes the waiter, if one is asleep.
  void post();
  // Takes one wake-up, waiting for it until `deadline` (steady clock) at the
  // latest; false when none came by then.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  bool try_take();

  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace corvane::platform
