// Meetings told by who holds the microphone: an application recording from
// a real microphone is, almost always, in a call. The sound server names the
// application; for a browser, its window titles (the active tab's title)
// name the service. These are the pure rules; microphone_watch.h applies
// them to the server's streams as they come and go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture_streams.h"
#include "platform/desktop_windows.h"
#include "system/meeting_detector.h"

namespace corvane::system {

// Whether a capture stream is someone listening to a real microphone: not
// one of ours (`own_process_id`), not on an output's monitor, not paused and
// not a level meter.
bool is_microphone_user(const platform::CaptureStreamInfo& stream, std::int64_t own_process_id);

struct StreamApp {
  std::string_view name;  // "Zoom", "Chrome"…
  MeetingSource source;
};

// The meeting app or browser the stream's binary or application name is, if
// any; ordinary recorders and unknown applications are none.
std::optional<StreamApp> stream_app(const platform::CaptureStreamInfo& stream);

// The call service a browser window's title shows: "Google Meet",
// "Teams (web)", "Zoom (web)", "Slack Huddle" or "Jitsi Meet".
std::optional<std::string_view> service_in_title(std::string_view title);

// Whether a window's WM_CLASS class names the browser `browser` ("Chrome"…).
bool class_names_browser(std::string_view class_name, std::string_view browser);

// The parent of a process, or none (platform::parent_process_id; tests give
// their own).
using ParentOf = std::function<std::optional<std::int64_t>(std::int64_t)>;

// The name of a browser's call: the service of the first of the browser's
// windows whose title names one, else "<browser> call". A window is the
// browser's when its process is the stream's process or an ancestor of it;
// when either process is unknown, when its class names the browser.
std::string browser_call_name(std::string_view browser, std::optional<std::int64_t> stream_process,
                              const std::vector<platform::DesktopWindow>& windows, const ParentOf& parent_of);

// Where the meetings' names come from: the windows (none when they cannot be
// read) and the process tree.
struct NamingSources {
  std::function<std::vector<platform::DesktopWindow>()> windows;
  ParentOf parent_of;
};

// The meetings that `streams` show, one entry per name, sorted by name.
std::vector<DetectedMeeting> meetings_of_streams(const std::vector<platform::CaptureStreamInfo>& streams,
                                                 std::int64_t own_process_id, const NamingSources& naming);

}  // namespace corvane::system
