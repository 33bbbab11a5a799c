// Meeting detection: every few seconds the process list and the tabs of three
// browsers are checked for meetings in progress, and the user interface is
// told, through "meeting-detection-changed", whenever that list changes.
// Detection only informs; it never starts or stops a recording.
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

class ProgramLookup;

enum class MeetingSource { Native, Browser };

struct DetectedMeeting {
  std::string app_name;
  MeetingSource source;
  bool operator==(const DetectedMeeting&) const = default;
};

// The event payload: {"meetings":[{"app_name":…,"source":"native"|"browser"},…]}.
Json detection_event_payload(const std::vector<DetectedMeeting>& meetings);

// The browsers, in the order they are examined; each name is both the
// process name and the AppleScript application name.
inline constexpr std::string_view kBrowsers[] = {"Google Chrome", "Microsoft Edge", "Safari"};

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
// The URLs in the output of the tab-listing script.
std::vector<std::string> split_tab_list(std::string_view osascript_output);
// Browser meetings for `urls`, in their order (repeats not merged).
std::vector<DetectedMeeting> browser_meetings_in_tabs(const std::vector<std::string>& urls);
// Collapses each run of adjacent entries with the same app name into one.
void merge_adjacent_repeats(std::vector<DetectedMeeting>& meetings);
// Stable sort by app name, byte by byte.
void sort_by_app_name(std::vector<DetectedMeeting>& meetings);
// Whether `current` differs from `previous`, position by position.
bool detection_changed(const std::vector<DetectedMeeting>& previous, const std::vector<DetectedMeeting>& current);

// The two AppleScript texts; only the browser name is inserted.
std::string running_check_script(std::string_view browser);
std::string tab_list_script(std::string_view browser);

// The checks that look at the system. The process list is read from `proc`
// (the process file system) rather than by starting `ps` every pass; the
// browser checks run `osascript`, and only when `programs` finds it on PATH.

// Native meetings, or the reason when the process list cannot be read.
std::expected<std::vector<DetectedMeeting>, std::string> detect_native_apps(
    const std::filesystem::path& proc = "/proc");
// Browser meetings; a browser whose checks fail in any way contributes none.
std::vector<DetectedMeeting> detect_browser_meetings(ProgramLookup& programs);
// One pass: native then browser meetings, sorted by app name.
std::vector<DetectedMeeting> detect_meetings(ProgramLookup& programs, const std::filesystem::path& proc = "/proc");

// Starts the detection loop through `start_background` and returns at once.
// Each pass begins `interval` after the previous one ended; the event goes to
// `events` only when the sorted list differs from the previous one.
void start_detection_loop(const util::StartBackground& start_background, protocol::EventSink& events,
                          std::chrono::milliseconds interval = kDetectionInterval,
                          std::filesystem::path proc = "/proc");

}  // namespace corvane::system
