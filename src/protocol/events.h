// Events the core broadcasts to every window (or to the console). A sink that
// fails to deliver simply drops the event.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

// The integer `meeting_id` of an event's payload object, if it has one.
std::optional<std::int64_t> meeting_id_of(const Json& payload);

}  // namespace corvane::protocol
