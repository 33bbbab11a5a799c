/*
 * Chunks are allocated in one block, with their samples right after the header, and linked into a
 * lock-free list. Senders add to the head with one atomic exchange. The single receiver walks from
 * the tail past a stub node that is never handed out. A count of senders closes the queue when it
 * reaches zero, and the receiver sleeps on the wake signal until a post or its deadline.
 */
#include "audio/chunk_queue.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace corvane::audio {

// `data()` reads from `this + 1`, so the header size must be a multiple of float alignment for the
// samples to be aligned.
static_assert(sizeof(AudioChunk) % alignof(float) == 0, "samples follow the chunk header");

// The chunk was built by placement new in raw `operator new` memory, so it is destroyed and freed
// in two steps to match.
void ChunkDeleter::operator()(AudioChunk* chunk) const {
  chunk->~AudioChunk();
  ::operator delete(chunk);
}

ChunkPtr AudioChunk::make(bool is_system, std::size_t count, std::int64_t first_sample_ns) {
  void* memory = ::operator new(sizeof(AudioChunk) + count * sizeof(float));
  return ChunkPtr(new (memory) AudioChunk(is_system, count, first_sample_ns));
}

// An empty queue has both ends on the stub.
ChunkChannel::ChunkChannel() : head_(&stub_), tail_(&stub_) {}

ChunkChannel::~ChunkChannel() {
  while (AudioChunk* chunk = pop()) ChunkDeleter()(chunk);
}

bool ChunkChannel::wait_until(std::chrono::steady_clock::time_point deadline) { return ready_.wait_until(deadline); }

void ChunkChannel::push(AudioChunk* chunk) {
  chunk->next_.store(nullptr, std::memory_order_relaxed);
  // Between this exchange and the next store, `previous` does not yet link to `chunk`. `pop` sees
  // that gap and returns null until the store lands, and the send's post wakes the receiver to
  // look again.
  AudioChunk* previous = head_.exchange(chunk, std::memory_order_acq_rel);
  previous->next_.store(chunk, std::memory_order_release);
}

AudioChunk* ChunkChannel::pop() {
  AudioChunk* tail = tail_;
  AudioChunk* next = tail->next_.load(std::memory_order_acquire);
  // The stub at the tail holds no samples, so it is stepped over.
  if (tail == &stub_) {
    if (!next) return nullptr;
    tail_ = next;
    tail = next;
    next = next->next_.load(std::memory_order_acquire);
  }
  if (next) {
    tail_ = next;
    return tail;
  }
  // The tail has no successor but is not the head, so a push is half done.
  if (tail != head_.load(std::memory_order_acquire)) return nullptr;
  // `tail` is the last chunk: put the stub behind it so it can be taken.
  push(&stub_);
  // After the stub is pushed, `next` is the stub or a chunk another sender linked first. Either
  // way `tail` can be handed out.
  next = tail->next_.load(std::memory_order_acquire);
  if (next) {
    tail_ = next;
    return tail;
  }
  return nullptr;
}

ChunkSender::ChunkSender(const ChunkSender& other) : channel_(other.channel_) {
  channel_->senders_.fetch_add(1, std::memory_order_relaxed);
}

ChunkSender::~ChunkSender() {
  // The post wakes a receiver that is waiting, so it sees zero senders and reports Closed.
  if (channel_ && channel_->senders_.fetch_sub(1, std::memory_order_acq_rel) == 1) channel_->post();
}

void ChunkSender::send(ChunkPtr chunk) const {
  // The chunk is freed when `chunk` goes out of scope.
  if (!channel_->receiver_alive_.load(std::memory_order_relaxed)) return;
  channel_->push(chunk.release());
  channel_->post();
}

ChunkReceiver::~ChunkReceiver() {
  if (channel_) channel_->receiver_alive_.store(false, std::memory_order_relaxed);
}

ChunkPtr ChunkReceiver::try_receive() { return ChunkPtr(channel_->pop()); }

ChunkReceiver::Received ChunkReceiver::receive(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (ChunkPtr chunk = try_receive()) return {Status::Chunk, std::move(chunk)};
    if (channel_->senders_.load(std::memory_order_acquire) == 0) {
      // Every send happened before its sender went away.
      if (ChunkPtr chunk = try_receive()) return {Status::Chunk, std::move(chunk)};
      return {Status::Closed, nullptr};
    }
    // A post may be left over from a chunk taken earlier without waiting;
    // then the loop simply looks again.
    if (!channel_->wait_until(deadline)) {
      // One last look, for a chunk queued right at the deadline.
      if (ChunkPtr chunk = try_receive()) return {Status::Chunk, std::move(chunk)};
      return {Status::Timeout, nullptr};
    }
  }
}

std::pair<ChunkSender, ChunkReceiver> make_chunk_queue() {
  auto channel = std::make_shared<ChunkChannel>();
  return {ChunkSender(channel), ChunkReceiver(channel)};
}

}  // namespace corvane::audio
