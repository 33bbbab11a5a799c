// Events the core broadcasts to every window (or to the console). A sink that
// fails to deliver simply drops the event.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/json.h"

namespace corvane::protocol {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

class EventBus final : public EventSink {
 public:
  void add_sink(std::shared_ptr<EventSink> sink);
  void emit(std::string_view name, const Json& payload) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventSink>> sinks_;
};

// Delivers events for emitters that must never wait (the recording's writer
// sends its level readings ten times a second): `emit` only queues, and a
// thread of its own hands the events to `target`. A target that blocks (a
// console whose output nobody reads) holds up only that thread; once `limit`
// events wait, further ones are dropped.
class EventRelay final : public EventSink {
 public:
  EventRelay(EventSink& target, std::size_t limit);
  // Drops what has not been delivered and waits for the delivery in hand.
  ~EventRelay() override;
  EventRelay(const EventRelay&) = delete;
  EventRelay& operator=(const EventRelay&) = delete;

  void emit(std::string_view name, const Json& payload) override;

 private:
  void deliver(std::stop_token stop);

  EventSink& target_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable_any waiting_;
  std::deque<std::pair<std::string, Json>> queue_;
  std::jthread thread_;
};

// The integer `meeting_id` of an event's payload object, if it has one.
std::optional<std::int64_t> meeting_id_of(const Json& payload);

}  // namespace corvane::protocol
