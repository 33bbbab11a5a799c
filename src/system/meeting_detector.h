// Meeting detection: the meetings in progress, and the user interface is
// told, through "meeting-detection-changed", whenever their list changes.
// Two ways of looking feed the one list: every few seconds the process list
// is checked for meeting apps, and the sound server's capture streams show
// at once who holds the microphone (microphone_watch.h). Detection only
// informs; what to do about a meeting is decided elsewhere.
// The URL rules for browser tabs are here for systems that can read tabs.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/events.h"
#include "util/background.h"
#include "util/json.h"

namespace corvane::system {

enum class MeetingSource { Native, Browser };

struct DetectedMeeting {
  std::string app_name;
  MeetingSource source;
  bool operator==(const DetectedMeeting&) const = default;
};

// The event payload: {"meetings":[{"app_name":…,"source":"native"|"browser"},…]}.
Json detection_event_payload(const std::vector<DetectedMeeting>& meetings);

inline constexpr std::chrono::milliseconds kDetectionInterval = std::chrono::seconds(5);

// The pure rules, reachable without running anything.

// "Zoom" or "Microsoft Teams" for a trimmed process name of a meeting app.
std::optional<std::string_view> native_meeting_app(std::string_view process_name);
// The app of the first browser rule that `url` matches, if any.
std::optional<std::string_view> browser_meeting_app(std::string_view url);
// Native meetings in the output of `ps -eo comm`, adjacent repeats merged.
std::vector<DetectedMeeting> native_meetings_in_process_list(std::string_view ps_output);
// The same for process names as `ps -eo comm` prints them, without header.
std::vector<DetectedMeeting> native_meetings_in_process_names(const std::vector<std::string>& names);
// Browser meetings for `urls`, in their order (repeats not merged).
std::vector<DetectedMeeting> browser_meetings_in_tabs(const std::vector<std::string>& urls);
// Collapses each run of adjacent entries with the same app name into one.
void merge_adjacent_repeats(std::vector<DetectedMeeting>& meetings);
// Stable sort by app name, byte by byte.
void sort_by_app_name(std::vector<DetectedMeeting>& meetings);
// Whether `current` differs from `previous`, position by position.
bool detection_changed(const std::vector<DetectedMeeting>& previous, const std::vector<DetectedMeeting>& current);

// The checks that look at the system. The process list is read from the
// system directly rather than by starting `ps` every pass; tests give a
// process table of their own (see platform/process_list.h).
using ProcessTable = std::optional<std::filesystem::path>;

// Native meetings, or the reason when the process list cannot be read.
std::expected<std::vector<DetectedMeeting>, std::string> detect_native_apps(const ProcessTable& table = {});
// One pass: the meetings, sorted by app name; none when the process list
// cannot be read.
std::vector<DetectedMeeting> detect_meetings(const ProcessTable& table = {});

struct DetectionOptions {
  // Each pass of the process check begins `interval` after the previous one ended.
  std::chrono::milliseconds interval = kDetectionInterval;
  ProcessTable table;
  // Whether the microphone's users are followed too.
  bool microphone = true;
};

// Starts detection through `start_background` and returns at once. The event
// goes to `events` only when the sorted list of both ways' meetings differs
// from the one sent before.
void start_detection_loop(const util::StartBackground& start_background, protocol::EventSink& events,
                          DetectionOptions options = {});

}  // namespace corvane::system
