// `AudioChunk` and the queue that carries chunks from the capture callbacks
// to the writer thread: unbounded, any number of senders, one receiver.
//
// Threads: senders run on the audio system's real-time threads, so sending
// takes no lock, never blocks and does not allocate (the chunk is allocated
// by the sender, in one piece with its samples). The receiver is the writer
// thread; it sleeps on a wake signal that each send posts (an atomic
// increment, and a wake-up call only while the writer sleeps).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/wake_signal.h"

namespace corvane::audio {

class AudioChunk;
struct ChunkDeleter {
  void operator()(AudioChunk* chunk) const;
};
using ChunkPtr = std::unique_ptr<AudioChunk, ChunkDeleter>;

// One block of mono samples at the source stream's own rate.
class AudioChunk {
 public:
  // A chunk of `count` uninitialised samples, in a single allocation.
  // `first_sample_ns`: when its first sample was captured, in nanoseconds of
  // the steady clock.
  static ChunkPtr make(bool is_system, std::size_t count, std::int64_t first_sample_ns = 0);

  // false: microphone; true: system audio.
  bool is_system() const { return is_system_; }
  std::int64_t first_sample_ns() const { return first_sample_ns_; }
  std::span<float> samples() { return {data(), count_}; }
  std::span<const float> samples() const { return {data(), count_}; }

 private:
  friend class ChunkChannel;
  friend struct ChunkDeleter;
  AudioChunk(bool is_system, std::size_t count, std::int64_t first_sample_ns = 0)
      : is_system_(is_system), count_(count), first_sample_ns_(first_sample_ns) {}
  float* data() { return reinterpret_cast<float*>(this + 1); }
  const float* data() const { return reinterpret_cast<const float*>(this + 1); }

  std::atomic<AudioChunk*> next_{nullptr};  // the queue's link
  bool is_system_;
  std::size_t count_;
  std::int64_t first_sample_ns_;
};

// The shared part of a queue (a Vyukov multi-producer single-consumer list).
class ChunkChannel {
 public:
  ChunkChannel();
  ~ChunkChannel();
  ChunkChannel(const ChunkChannel&) = delete;
  ChunkChannel& operator=(const ChunkChannel&) = delete;

 private:
  friend class ChunkSender;
  friend class ChunkReceiver;
  void push(AudioChunk* chunk);
  // Receiver only. Null when empty, or when a push is half done (its send
  // then still posts the wake signal).
  AudioChunk* pop();
  void post() { ready_.post(); }
  // Whether a post came before `deadline` (steady clock).
  bool wait_until(std::chrono::steady_clock::time_point deadline);

  AudioChunk stub_{false, 0};
  std::atomic<AudioChunk*> head_;
  AudioChunk* tail_;
  platform::WakeSignal ready_;
  std::atomic<int> senders_{1};
  std::atomic<bool> receiver_alive_{true};
};

class ChunkReceiver;

class ChunkSender {
 public:
  ChunkSender(const ChunkSender& other);
  // The moved-from sender no longer counts as one.
  ChunkSender(ChunkSender&& other) noexcept = default;
  ChunkSender& operator=(const ChunkSender&) = delete;
  // When the last sender goes, the queue is closed.
  ~ChunkSender();

  // Queues `chunk`, or drops it when the receiver is gone.
  void send(ChunkPtr chunk) const;

 private:
  friend std::pair<ChunkSender, ChunkReceiver> make_chunk_queue();
  explicit ChunkSender(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<ChunkChannel> channel_;
};

class ChunkReceiver {
 public:
  enum class Status { Chunk, Timeout, Closed };
  struct Received {
    Status status;
    ChunkPtr chunk;
  };

  explicit ChunkReceiver(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
  ChunkReceiver(ChunkReceiver&&) = default;
  ChunkReceiver& operator=(ChunkReceiver&&) = default;
  ~ChunkReceiver();

  // The next chunk, waiting up to `timeout`; Closed once every sender is gone
  // and nothing is left.
  Received receive(std::chrono::milliseconds timeout);
  // The next chunk if one is queued, without waiting.
  ChunkPtr try_receive();

 private:
  std::shared_ptr<ChunkChannel> channel_;
};

std::pair<ChunkSender, ChunkReceiver> make_chunk_queue();

}  // namespace corvane::audio
