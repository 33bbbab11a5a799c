/*
 * Hands sample blocks from a producer to a taker through a queue bounded by frame count; take
 * waits up to a timeout, then empties the queue and reports overflow and closing.
 */
#include "util/sample_handoff.h"

namespace corvane::util {

void SampleHandoff::post(std::uint64_t first_frame, std::span<const float> left, std::span<const float> right) {
  if (left.empty()) return;
  // Copied before the lock, so the taker never waits for the copy.
  SampleBlock block{first_frame, {left.begin(), left.end()}, {right.begin(), right.end()}};
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // A block that does not fit is dropped whole: with capacity 1000 and 900 waiting, a 200-frame
    // block is lost.
    if (waiting_frames_ + left.size() > capacity_) {
      overflowed_ = true;
      return;
    }
    waiting_frames_ += left.size();
    waiting_.push_back(std::move(block));
  }
  arrived_.notify_one();
}

void SampleHandoff::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_one();
}

bool SampleHandoff::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

SampleHandoff::Taken SampleHandoff::take(std::chrono::milliseconds timeout) {
  Taken taken;
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [this] { return !waiting_.empty() || overflowed_ || closed_; });
  taken.blocks.swap(waiting_);
  waiting_frames_ = 0;
  taken.overflowed = overflowed_;
  // Overflow is reported once, then cleared.
  overflowed_ = false;
  taken.closed = closed_;
  return taken;
}

}  // namespace corvane::util
