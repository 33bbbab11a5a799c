// Which capture streams are meetings, and what they are called: the pure
// rules, with a made-up process tree.
#include <gtest/gtest.h>

#include <map>

#include "system/microphone_meetings.h"

namespace corvane::system {
namespace {

using platform::CaptureStreamInfo;
using platform::DesktopWindow;

// stream() defaults to pid 900, which is neither this pid nor in the made-up process tree.
constexpr std::int64_t kOwnProcess = 500;

// The media name is an ordinary one, so the "Peak detect" case differs in that field alone.
CaptureStreamInfo stream(std::string binary, std::string application_name = "", std::int64_t pid = 900) {
  return CaptureStreamInfo{.id = 1,
                           .application_name = std::move(application_name),
                           .process_binary = std::move(binary),
                           .process_id = pid,
                           .media_name = "RecordStream"};
}

// Excluded are our own pid, a monitor source, a corked stream, the pavucontrol and
// gnome-control-center meters, and a "Peak detect" media name. A stream without a pid still
// counts, because no own-process match is possible.
TEST(MicrophoneUser, LeavesOutWhatIsNotSomeoneOnTheMicrophone) {
  struct Case {
    const char* what;
    CaptureStreamInfo stream;
    bool counts;
  };
  // Each variant starts from the counting zoom stream and changes one field.
  auto with = [](auto change) {
    auto s = stream("zoom");
    change(s);
    return s;
  };
  std::vector<Case> cases{
      {"a call app recording", stream("zoom"), true},
      {"our own recording", with([](auto& s) { s.process_id = kOwnProcess; }), false},
      {"an output's monitor", with([](auto& s) { s.from_monitor = true; }), false},
      {"a paused stream", with([](auto& s) { s.corked = true; }), false},
      {"pavucontrol's meter", stream("pavucontrol", "PulseAudio Volume Control"), false},
      {"the settings panel", stream("gnome-control-center", "Settings"), false},
      {"a peak detector", with([](auto& s) { s.media_name = "Peak detect"; }), false},
      {"a stream without a process", with([](auto& s) { s.process_id.reset(); }), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_microphone_user(c.stream, kOwnProcess), c.counts) << c.what;
}

// Either the binary or the application name can identify the app. Binary variants such as
// "firefox-esr", "vivaldi-bin" and a capitalised "Discord" are covered. Recorders that are not
// call apps give nullopt.
TEST(StreamApp, NamesMeetingAppsAndBrowsersByBinaryOrApplicationName) {
  struct Case {
    CaptureStreamInfo stream;
    std::optional<std::pair<std::string, MeetingSource>> app;
  };
  using enum MeetingSource;
  std::vector<Case> cases{
      {stream("zoom"), {{"Zoom", Native}}},
      {stream("", "ZOOM VoiceEngine"), {{"Zoom", Native}}},
      {stream("teams-for-linux"), {{"Microsoft Teams", Native}}},
      {stream("slack"), {{"Slack", Native}}},
      {stream("Discord"), {{"Discord", Native}}},
      {stream("CiscoCollabHost"), {{"Webex", Native}}},
      {stream("skypeforlinux"), {{"Skype", Native}}},
      {stream("signal-desktop"), {{"Signal", Native}}},
      {stream("telegram-desktop"), {{"Telegram", Native}}},
      {stream("chrome", "Google Chrome"), {{"Chrome", Browser}}},
      {stream("chromium"), {{"Chromium", Browser}}},
      {stream("msedge"), {{"Edge", Browser}}},
      {stream("firefox-esr"), {{"Firefox", Browser}}},
      {stream("", "Firefox"), {{"Firefox", Browser}}},
      {stream("brave"), {{"Brave", Browser}}},
      {stream("vivaldi-bin"), {{"Vivaldi", Browser}}},
      {stream("opera"), {{"Opera", Browser}}},
      {stream("audacity", "Audacity"), std::nullopt},
      {stream("arecord", "ALSA plug-in [arecord]"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = stream_app(c.stream);
    std::optional<std::pair<std::string, MeetingSource>> got;
    // The name is copied into a std::string so it compares with the expected pair.
    if (app) got = {{std::string(app->name), app->source}};
    EXPECT_EQ(got, c.app) << c.stream.process_binary << " / " << c.stream.application_name;
  }
}

// Titles use en dashes, hyphens, em dashes or pipes as separators. The expected results show that
// the word "Meeting" alone in a document title, or a Slack title without "Huddle", names no
// service.
TEST(ServiceInTitle, NamesTheCallServiceOfATab) {
  std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"Meet – abc-defg-hij – Google Chrome", "Google Meet"},
      {"Meet - abc-defg-hij - Chromium", "Google Meet"},
      {"Google Meet — Mozilla Firefox", "Google Meet"},
      {"Weekly sync | Microsoft Teams – Microsoft Edge", "Teams (web)"},
      {"Zoom Meeting - Google Chrome", "Zoom (web)"},
      {"Huddle: #design - Acme - Slack - Brave", "Slack Huddle"},
      {"Jitsi Meet - Mozilla Firefox", "Jitsi Meet"},
      {"Slack | general | Acme - Google Chrome", std::nullopt},
      {"Meeting notes - Google Docs - Google Chrome", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [title, service] : cases) {
    auto found = service_in_title(title);
    // The result is turned into std::optional<std::string> so both sides of EXPECT_EQ have one
    // type.
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, service) << title;
  }
}

// Process 30 is the browser that owns the windows; its audio runs in 32,
// a child of 31, a child of 30. Process 40 is another program.
std::optional<std::int64_t> parent_in_tree(std::int64_t pid) {
  // Walking up from 32 gives 31, 30, then 1. A pid missing from the map, such as 1 or 900, yields
  // nullopt and ends the walk.
  static const std::map<std::int64_t, std::int64_t> parents{{30, 1}, {31, 30}, {32, 31}, {40, 1}};
  auto found = parents.find(pid);
  return found == parents.end() ? std::nullopt : std::optional(found->second);
}

// A window counts if its pid is the stream's pid or one of its ancestors. A window without a pid
// counts only if its class matches the browser. A stream without a pid accepts a window from any
// pid. Windows whose titles name no service are skipped, and with none left the name falls back to
// "<browser> call".
TEST(BrowserCallName, TakesTheTitleOfTheStreamsOwnBrowserWindows) {
  const std::string meet = "Meet – abc-defg-hij – Google Chrome";
  struct Case {
    const char* what;
    std::optional<std::int64_t> stream_pid;
    std::vector<DesktopWindow> windows;
    std::string name;
  };
  std::vector<Case> cases{
      {"window of the audio process's ancestor", 32, {{meet, 30, "Google-chrome"}}, "Google Meet"},
      {"window of the audio process itself", 32, {{meet, 32, "Google-chrome"}}, "Google Meet"},
      {"window of another program", 32, {{meet, 40, "Google-chrome"}}, "Chrome call"},
      {"no window at all", 32, {}, "Chrome call"},
      {"window without a process, of the same browser", 32, {{meet, std::nullopt, "Google-chrome"}}, "Google Meet"},
      {"window without a process, of another browser", 32, {{meet, std::nullopt, "firefox"}}, "Chrome call"},
      {"stream without a process", std::nullopt, {{meet, 30, "Google-chrome"}}, "Google Meet"},
      {"the first titled window that names a service",
       32,
       {{"Inbox - Gmail - Google Chrome", 30, "Google-chrome"}, {"Zoom Meeting - Google Chrome", 30, "Google-chrome"}},
       "Zoom (web)"},
  };
  for (const auto& c : cases) {
    // "Chrome" is the name that both the window-class check and the fallback are built from.
    EXPECT_EQ(browser_call_name("Chrome", c.stream_pid, c.windows, parent_in_tree), c.name) << c.what;
  }
}

// Two zoom streams with different ids give one entry. The result is sorted by name: "Firefox call"
// before "Google Meet" before "Zoom".
TEST(MeetingsOfStreams, OneEntryPerNameSortedAndWindowsReadOnlyForBrowsers) {
  int window_reads = 0;
  // The first callable lists windows and counts how often it is called. The second is the made-up
  // parent lookup.
  NamingSources naming{[&] {
                         ++window_reads;
                         return std::vector<DesktopWindow>{{"Meet – abc – Google Chrome", 30, "Google-chrome"}};
                       },
                       parent_in_tree};
  auto zoom = stream("zoom");
  auto second_zoom = stream("zoom");
  second_zoom.id = 2;
  EXPECT_EQ(meetings_of_streams({zoom, second_zoom}, kOwnProcess, naming),
            (std::vector<DetectedMeeting>{{"Zoom", MeetingSource::Native}}));
  // Native streams alone never list windows.
  EXPECT_EQ(window_reads, 0);

  auto chrome = stream("chrome", "Google Chrome", 32);
  auto firefox = stream("firefox", "Firefox", 40);
  // Chrome at 32 reaches window pid 30 through its ancestors, giving "Google Meet". Firefox at 40
  // does not, so it falls back to "Firefox call".
  EXPECT_EQ(meetings_of_streams({zoom, chrome, firefox}, kOwnProcess, naming),
            (std::vector<DetectedMeeting>{{"Firefox call", MeetingSource::Browser},
                                          {"Google Meet", MeetingSource::Browser},
                                          {"Zoom", MeetingSource::Native}}));
  // Two browser streams share a single window listing.
  EXPECT_EQ(window_reads, 1);
}

}  // namespace
}  // namespace corvane::system
