// The process loop runs on one background thread of its own (a background
// task), the microphone watch on another; both hand their meetings to one
// board, whose lock is held while it compares and emits. Nothing else is
// shared with the rest of the program.
#include "system/meeting_detector.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/process_list.h"
#include "system/microphone_watch.h"
#include "system/program_output.h"

namespace corvane::system {

namespace {

// Matched as substrings anywhere in the URL, not as parsed host names.
constexpr std::string_view kGoogleMeetHost = "meet.google.com";
constexpr std::string_view kTeamsHost = "teams.microsoft.com";
constexpr std::string_view kZoomHost = "zoom.us";
constexpr std::string_view kSlackHost = "app.slack.com";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Builds a pattern from a host and a path, e.g. kZoomHost + "/j/".
std::string joined(std::string_view a, std::string_view b) { return std::string(a).append(b); }

}  // namespace

// An empty list still yields {"meetings": []}, so the receiver always finds the key.
Json detection_event_payload(const std::vector<DetectedMeeting>& meetings) {
  Json list = Json::array();
  for (const auto& meeting : meetings) {
    list.push_back(Json{{"app_name", meeting.app_name},
                        {"source", meeting.source == MeetingSource::Native ? "native" : "browser"}});
  }
  return Json{{"meetings", std::move(list)}};
}

std::optional<std::string_view> native_meeting_app(std::string_view process_name) {
  // The first rule matches only the name's ending; the second accepts either spelling anywhere in
  // the name.
  if (process_name.ends_with("CptHost")) return "Zoom";
  if (contains(process_name, "MSTeams") || contains(process_name, "Microsoft Teams")) return "Microsoft Teams";
  return std::nullopt;
}

std::optional<std::string_view> browser_meeting_app(std::string_view url) {
  // Any path on this host counts except the one starting with "/landing".
  if (contains(url, joined(kGoogleMeetHost, "/")) && !contains(url, joined(kGoogleMeetHost, "/landing"))) {
    return "Google Meet";
  }
  // Rules are tried in order and the first match names the app, so a URL that matches two rules
  // reports only the earlier one.
  if (contains(url, kTeamsHost) && contains(url, "meeting")) return "Teams (web)";
  if (contains(url, joined(kZoomHost, "/j/")) || contains(url, joined(kZoomHost, "/wc/"))) return "Zoom (web)";
  if (contains(url, joined(kSlackHost, "/huddle"))) return "Slack Huddle";
  return std::nullopt;
}

std::vector<DetectedMeeting> native_meetings_in_process_list(std::string_view ps_output) {
  std::string text = decode_utf8_lossy(ps_output);
  std::vector<std::string> names;
  for (auto line : split_lines(text)) {
    line = trim_whitespace(line);
    // Drops the header line ("COMM" or "COMMAND").
    if (line.size() < 7) continue;
    names.emplace_back(line);
  }
  return native_meetings_in_process_names(names);
}

std::vector<DetectedMeeting> native_meetings_in_process_names(const std::vector<std::string>& names) {
  std::vector<DetectedMeeting> meetings;
  for (const auto& name : names) {
    std::string text = decode_utf8_lossy(name);
    if (auto app = native_meeting_app(trim_whitespace(text))) {
      meetings.push_back({std::string(*app), MeetingSource::Native});
    }
  }
  // Only neighbouring repeats merge: [A, A, B] becomes [A, B], but [A, B, A] stays as it is.
  merge_adjacent_repeats(meetings);
  return meetings;
}

std::vector<DetectedMeeting> browser_meetings_in_tabs(const std::vector<std::string>& urls) {
  std::vector<DetectedMeeting> meetings;
  for (const auto& url : urls) {
    if (auto app = browser_meeting_app(url)) meetings.push_back({std::string(*app), MeetingSource::Browser});
  }
  return meetings;
}

void merge_adjacent_repeats(std::vector<DetectedMeeting>& meetings) {
  // std::unique keeps the first of each run and compares names only, so a native and a browser
  // entry with one name also merge.
  auto end = std::unique(meetings.begin(), meetings.end(),
                         [](const DetectedMeeting& a, const DetectedMeeting& b) { return a.app_name == b.app_name; });
  meetings.erase(end, meetings.end());
}

// The stable sort keeps equal names in their input order, e.g. process meetings ahead of
// microphone ones in publish.
void sort_by_app_name(std::vector<DetectedMeeting>& meetings) {
  // std::string compares as unsigned bytes (char_traits<char>::compare is
  // memcmp-like), with a prefix before the longer text.
  std::stable_sort(meetings.begin(), meetings.end(),
                   [](const DetectedMeeting& a, const DetectedMeeting& b) { return a.app_name < b.app_name; });
}

bool detection_changed(const std::vector<DetectedMeeting>& previous, const std::vector<DetectedMeeting>& current) {
  // Compares element by element in order, so the same meetings in another order count as a change;
  // callers sort first.
  return previous != current;
}

std::expected<std::vector<DetectedMeeting>, std::string> detect_native_apps(const ProcessTable& table) {
  // An empty table uses the platform's own process listing; otherwise names are read through the
  // given table.
  auto names = table ? platform::running_process_names(*table) : platform::running_process_names();
  if (!names) return std::unexpected(names.error());
  return native_meetings_in_process_names(*names);
}

std::vector<DetectedMeeting> detect_meetings(const ProcessTable& table) {
  // A failed listing counts as no native meetings, so the board reports them as ended rather than
  // keeping the old list.
  auto meetings = detect_native_apps(table).value_or(std::vector<DetectedMeeting>{});
  sort_by_app_name(meetings);
  return meetings;
}

namespace {

// The two ways' latest meetings, and the list last sent.
class DetectionBoard {
 public:
  explicit DetectionBoard(protocol::EventSink& events) : events_(events) {}

  void set_process_meetings(std::vector<DetectedMeeting> meetings) { publish(&process_, std::move(meetings)); }
  void set_microphone_meetings(std::vector<DetectedMeeting> meetings) { publish(&microphone_, std::move(meetings)); }

 private:
  void publish(std::vector<DetectedMeeting>* part, std::vector<DetectedMeeting> meetings) {
    std::lock_guard lock(mutex_);
    *part = std::move(meetings);
    // Merges both parts under the lock, so a microphone update and a process update never
    // interleave their compare and emit.
    auto current = process_;
    current.insert(current.end(), microphone_.begin(), microphone_.end());
    sort_by_app_name(current);
    // Only a change is emitted: a poll that finds the same sorted list as last time sends nothing.
    if (!detection_changed(sent_, current)) return;
    // A failure to emit is not retried: the list still counts as sent.
    events_.emit("meeting-detection-changed", detection_event_payload(current));
    sent_ = std::move(current);
  }

  protocol::EventSink& events_;
  std::mutex mutex_;
  std::vector<DetectedMeeting> process_;
  std::vector<DetectedMeeting> microphone_;
  std::vector<DetectedMeeting> sent_;
};

}  // namespace

void start_detection_loop(const util::StartBackground& start_background, protocol::EventSink& events,
                          DetectionOptions options) {
  // Shared by the microphone callback and the process loop, so the board lives as long as either
  // one still runs.
  auto board = std::make_shared<DetectionBoard>(events);
  if (options.microphone) {
    start_microphone_watch(start_background, [board](std::vector<DetectedMeeting> meetings) {
      board->set_microphone_meetings(std::move(meetings));
    });
  }
  start_background([board, interval = options.interval, table = std::move(options.table)](std::stop_token stop) {
    // These exist only to make the sleep interruptible by the stop token; nothing ever notifies
    // them.
    std::mutex mutex;
    std::condition_variable_any wake;
    while (true) {
      {
        std::unique_lock lock(mutex);
        // The predicate is always false, so wait_for returns false both on timeout and on stop,
        // and stop_requested tells the two apart. The first poll comes one interval after the
        // start.
        if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested()) return;
      }
      board->set_process_meetings(detect_meetings(table));
    }
  });
}

}  // namespace corvane::system
