// Events the core broadcasts to every window (or to the console). A sink that
// fails to deliver simply drops the event.
#pragma once

#include <memory>
#include <mutex>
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

}  // namespace corvane::protocol
