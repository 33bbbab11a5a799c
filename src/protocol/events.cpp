// Any thread may emit; the list of sinks is copied out of the lock first.
#include "protocol/events.h"

#include "util/log.h"

namespace corvane::protocol {

void EventBus::add_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

// Sinks run outside the lock, on a copy of the list, so a sink that emits again or adds a sink
// cannot deadlock. A sink that throws does not keep the event from the others.
void EventBus::emit(std::string_view name, const Json& payload) {
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    std::lock_guard lock(mutex_);
    sinks = sinks_;
  }
  for (auto& sink : sinks) {
    try {
      sink->emit(name, payload);
    } catch (const std::exception& e) {
      log::warn("corvane::protocol::events", "could not deliver {}: {}", name, e.what());
    }
  }
}

// thread_ is declared last, so the queue and its lock exist before the delivery thread starts.
EventRelay::EventRelay(EventSink& target, std::size_t limit)
    : target_(target), limit_(limit), thread_([this](std::stop_token stop) { deliver(stop); }) {}

EventRelay::~EventRelay() {
  thread_.request_stop();
  waiting_.notify_all();
}

void EventRelay::emit(std::string_view name, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    // When `limit` events are already waiting, for example 100 of 100, the new one is dropped
    // without a log entry.
    if (queue_.size() >= limit_) return;
    queue_.emplace_back(std::string(name), payload);
  }
  waiting_.notify_one();
}

void EventRelay::deliver(std::stop_token stop) {
  while (true) {
    std::pair<std::string, Json> event;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false only when stop has been requested and the queue is empty.
      if (!waiting_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // Delivered without the lock, so emit never waits behind a slow target.
      target_.emit(event.first, event.second);
    } catch (const std::exception& e) {
      log::warn("corvane::protocol::events", "could not deliver {}: {}", event.first, e.what());
    }
  }
}

std::optional<std::int64_t> meeting_id_of(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto found = payload.find("meeting_id");
  if (found == payload.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace corvane::protocol
