// On a futex: posting is an atomic increment, plus a wake-up call only while
// the waiter sleeps; the waiter sleeps in the kernel until a post or its
// deadline.
#include "platform/wake_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace corvane::platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

std::uint32_t* futex_word(std::atomic<std::uint32_t>& value) { return reinterpret_cast<std::uint32_t*>(&value); }

// Sleeps while the word still holds `expected`, until a wake-up or the
// absolute `deadline` on the monotonic clock (the steady clock's).
void futex_wait_until(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::steady_clock::time_point deadline) {
  auto since_epoch = deadline.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  // Interrupted, timed out or the word changed: the caller looks again.
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, &until, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_one(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

}  // namespace

void WakeSignal::post() {
  count_.fetch_add(1, std::memory_order_seq_cst);
  // Either the waiter sees the new count when it goes to sleep (the kernel
  // compares it), or this sees the waiter counted as asleep.
  if (sleepers_.load(std::memory_order_seq_cst) > 0) futex_wake_one(count_);
}

bool WakeSignal::try_take() {
  std::uint32_t current = count_.load(std::memory_order_acquire);
  while (current > 0) {
    if (count_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

bool WakeSignal::wait_until(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    if (try_take()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    futex_wait_until(count_, 0, deadline);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace corvane::platform
