// Any thread may emit; the list of sinks is copied out of the lock first.
#include "protocol/events.h"

#include "util/log.h"

namespace corvane::protocol {

void EventBus::add_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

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

std::optional<std::int64_t> meeting_id_of(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto found = payload.find("meeting_id");
  if (found == payload.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace corvane::protocol
