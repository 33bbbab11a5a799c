// A meeting's session: from the moment detection first reports it until it
// has been gone for a grace period. A call whose microphone stream drops for
// a moment (a device switch, a reconnect) stays one session, so it is
// suggested once and recorded into one recording.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/json.h"

namespace corvane::system {

class MeetingSessions {
 public:
  using Clock = std::chrono::steady_clock;

  // The meetings detected now, by name; the names whose session begins now.
  std::vector<std::string> update(const std::set<std::string>& present, Clock::time_point now,
                                  std::chrono::seconds grace);
  // Ends the sessions whose meeting has been gone for `grace` at `now`; their names.
  std::vector<std::string> expire(Clock::time_point now, std::chrono::seconds grace);
  // When the next session ends unless its meeting comes back.
  std::optional<Clock::time_point> next_expiry(std::chrono::seconds grace) const;

 private:
  // Each session's meeting, and since when it has been gone (none while present).
  std::map<std::string, std::optional<Clock::time_point>> gone_since_;
};

// The app names in a "meeting-detection-changed" payload; none when malformed.
std::set<std::string> detected_app_names(const Json& payload);

inline constexpr std::chrono::seconds kDefaultAutoStopGrace{60};
// The grace period as the setting "auto_stop_seconds" gives it: a whole
// number of seconds, at least 0; anything else means the default.
std::chrono::seconds grace_from_setting(const std::optional<std::string>& value);

}  // namespace corvane::system
