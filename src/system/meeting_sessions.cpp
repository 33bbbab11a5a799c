/*
 * Keeps one session per meeting name across detection passes in gone_since_: update opens sessions
 * for new names and stamps when missing ones vanished, expire ends those gone for the grace
 * period, and next_expiry tells the caller when expire is next due.
 */
#include "system/meeting_sessions.h"

#include <charconv>

namespace corvane::system {

std::vector<std::string> MeetingSessions::update(const std::set<std::string>& present, Clock::time_point now,
                                                 std::chrono::seconds grace) {
  // A meeting back after its grace period is a new session.
  expire(now, grace);
  std::vector<std::string> started;
  for (const auto& name : present) {
    // try_emplace adds an entry only for a name without a session; reset then clears any gone
    // time, so a meeting back within grace keeps its session.
    auto [session, is_new] = gone_since_.try_emplace(name);
    if (is_new) started.push_back(name);
    session->second.reset();
  }
  for (auto& [name, gone_since] : gone_since_) {
    // Only the first pass a name is missing stamps the time, so grace counts from the first
    // absence: gone at 10 s with a 60 s grace, expire ends it at 70 s.
    if (!present.contains(name) && !gone_since) gone_since = now;
  }
  return started;
}

std::vector<std::string> MeetingSessions::expire(Clock::time_point now, std::chrono::seconds grace) {
  std::vector<std::string> ended;
  for (auto it = gone_since_.begin(); it != gone_since_.end();) {
    if (it->second && *it->second + grace <= now) {
      ended.push_back(it->first);
      it = gone_since_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

std::optional<MeetingSessions::Clock::time_point> MeetingSessions::next_expiry(std::chrono::seconds grace) const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, gone_since] : gone_since_) {
    if (gone_since && (!next || *gone_since + grace < *next)) next = *gone_since + grace;
  }
  return next;
}

std::set<std::string> detected_app_names(const Json& payload) {
  std::set<std::string> names;
  if (!payload.is_object() || !payload.contains("meetings") || !payload["meetings"].is_array()) return names;
  for (const auto& meeting : payload["meetings"]) {
    if (meeting.is_object() && meeting.contains("app_name") && meeting["app_name"].is_string()) {
      names.insert(meeting["app_name"].get<std::string>());
    }
  }
  return names;
}

std::chrono::seconds grace_from_setting(const std::optional<std::string>& value) {
  if (!value) return kDefaultAutoStopGrace;
  long long seconds = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
  // The end check rejects trailing text such as "30s"; "0" is accepted and means no grace at all.
  if (error != std::errc() || end != value->data() + value->size() || seconds < 0) return kDefaultAutoStopGrace;
  return std::chrono::seconds(seconds);
}

}  // namespace corvane::system
