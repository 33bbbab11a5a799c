// A bounded hand-off of audio blocks from a thread that must never wait (the
// recording's writer) to one that works through them at its own pace (the
// live transcriber). The poster only appends: when the blocks waiting would
// exceed the capacity, the new block is dropped and the hand-off remembers
// that it overflowed; the audio itself was already written elsewhere.
//
// Threads: one poster, one taker. The lock is held only to move a block in
// or to swap the waiting blocks out, never while either side works on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace corvane::util {

// Frames of one or two channels, from frame `first_frame` of the stream.
struct SampleBlock {
  std::uint64_t first_frame = 0;
  std::vector<float> left;
  std::vector<float> right;  // empty for a one-channel stream
};

class SampleHandoff {
 public:
  // At most `capacity_frames` frames wait at once.
  explicit SampleHandoff(std::size_t capacity_frames) : capacity_(capacity_frames) {}

  // Copies the block in, or drops it when it would not fit. `right` is empty
  // or as long as `left`.
  void post(std::uint64_t first_frame, std::span<const float> left, std::span<const float> right = {});
  // No more blocks will come.
  void close();
  bool closed();

  struct Taken {
    std::vector<SampleBlock> blocks;
    // Blocks were dropped since the last take.
    bool overflowed = false;
    // Closed, and these are the last blocks.
    bool closed = false;
  };
  // Everything waiting, after up to `timeout` for something to arrive.
  Taken take(std::chrono::milliseconds timeout);

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SampleBlock> waiting_;
  std::size_t waiting_frames_ = 0;
  bool overflowed_ = false;
  bool closed_ = false;
};

}  // namespace corvane::util
