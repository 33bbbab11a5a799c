// An event sink that keeps every event, for tests that check what was
// broadcast and in which order.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "protocol/events.h"

namespace corvane::testing {

class RecordedEvents final : public protocol::EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Each event as {"event": name, "payload": payload}, as the console prints it.
  std::vector<Json> as_json() const {
    std::lock_guard lock(mutex_);
    std::vector<Json> events;
    for (const auto& [name, payload] : events_) events.push_back(Json{{"event", name}, {"payload", payload}});
    return events;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& event : events_) names.push_back(event.first);
    return names;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace corvane::testing
