// Detection by who holds the microphone, against the test's own sound server
// and X display: stand-in applications open recording streams with the
// properties real ones set, and windows with a browser's titles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/contexts.h"
#include "platform/desktop_windows.h"
#include "support/call_stream.h"
#include "support/child_process.h"
#include "support/console_process.h"
#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/titled_window.h"
#include "system/microphone_watch.h"

namespace corvane::system {
namespace {

using namespace std::chrono_literals;
using testing::CallStream;
using testing::CallStreamOptions;
using testing::eventually;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TitledWindow;
using testing::TitledWindowOptions;
using Meetings = std::vector<DetectedMeeting>;

// Stands in for Corvane itself, whose own streams are not meetings.
constexpr std::int64_t kOwnProcess = 999999;
// This title is one the title rules map to the Meet service. Both the case table and the console
// test use it.
constexpr const char* kMeetTitle = "Meet – abc-defg-hij – Google Chrome";

// Every list the watch reported, in order.
class Reports {
 public:
  // The watch calls add through its callback, which start() hands to app::background_starter, so
  // every access takes mutex_.
  void add(Meetings meetings) {
    std::lock_guard lock(mutex_);
    lists_.push_back(std::move(meetings));
  }
  // Returns a copy taken under the lock, so callers compare it without holding mutex_. It is
  // nullopt until the first report arrives, and start() waits for that.
  std::optional<Meetings> last() const {
    std::lock_guard lock(mutex_);
    return lists_.empty() ? std::nullopt : std::optional(lists_.back());
  }
  // True once any report held at least one meeting.
  bool any_but_none() const {
    std::lock_guard lock(mutex_);
    return std::any_of(lists_.begin(), lists_.end(), [](const Meetings& list) { return !list.empty(); });
  }
  // Only a report equal to the whole list counts. A report with Discord next to another meeting
  // would not match {Discord}.
  bool ever(const Meetings& meetings) const {
    std::lock_guard lock(mutex_);
    return std::find(lists_.begin(), lists_.end(), meetings) != lists_.end();
  }

 private:
  // The mutex is mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Meetings> lists_;
};

// These are the stream properties the watch reads. The pid is compared with own_process_id and is
// used to find the browser window that owns the stream.
CallStreamOptions app_stream(const std::string& binary, const std::string& name, std::int64_t pid) {
  return {.properties = {{"application.process.binary", binary},
                         {"application.name", name},
                         {"application.process.id", std::to_string(pid)}}};
}

// One X display for the whole suite (starting one takes a while); each test
// has its own sound server.
class MicrophoneDetectionTest : public ::testing::Test {
 protected:
  // One display is created per suite and deleted in TearDownTestSuite. Every fixture's display_
  // member reads desktop_ during construction, and gtest runs SetUpTestSuite before building any
  // fixture.
  static void SetUpTestSuite() { desktop_ = new testing::DesktopSession(); }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  // The options are the defaults, with this test's own pid, settle and retry overridden. A stream
  // must outlive settle before it counts, and the short-stream test raises it to 1 s.
  void start(std::chrono::milliseconds settle = 200ms) {
    auto options = default_microphone_watch_options();
    options.own_process_id = kOwnProcess;
    options.settle = settle;
    options.retry = 100ms;
    start_microphone_watch(
        app::background_starter(app_), [this](Meetings meetings) { reports_.add(std::move(meetings)); }, options);
    // The watch's first report, possibly empty, must arrive before any case checks last(). A
    // failed ASSERT here returns only from start().
    ASSERT_TRUE(eventually([&] { return reports_.last().has_value(); })) << "the watch never reported";
  }

  // Waits until the window manager lists a window with `title`.
  static void wait_for_window(const std::string& title) {
    // Windows are polled until the window manager lists the title, so it is readable by the time a
    // stream appears. An empty optional from a failed listing counts as not yet.
    ASSERT_TRUE(eventually([&] {
      auto windows = platform::list_desktop_windows();
      return windows && std::any_of(windows->begin(), windows->end(),
                                    [&](const platform::DesktopWindow& w) { return w.title == title; });
    }));
  }

  // A process of ours whose parent is the test: the "audio process" of a
  // browser whose windows belong to the test's process.
  testing::ChildProcess audio_process_{"sleep", {"60"}, {}};
  // Each test gets its own server, created before the environment below is set from its address.
  testing::PulseServer server_;
  // Members are built in declaration order, so PULSE_SERVER is set before app_ starts a watch that
  // connects to this server.
  ScopedEnv pulse_{"PULSE_SERVER", server_.address().c_str()};
  // The display comes from the suite-wide session created in SetUpTestSuite.
  ScopedEnv display_{"DISPLAY", desktop_->display().c_str()};
  TempDir data_;
  Reports reports_;
  app::App app_{data_.path()};  // last: its watch stops before the rest goes

  // The inline static gives one pointer shared by every test in the suite.
  static inline testing::DesktopSession* desktop_ = nullptr;
};

// Each case opens its windows, then its streams, and checks the last report. It then closes the
// streams and waits for an empty report, so no case leaks into the next. The windows vector is
// destroyed at the end of each iteration.
TEST_F(MicrophoneDetectionTest, TellsWhichMeetingEachStreamIs) {
  struct Case {
    const char* what;
    std::vector<TitledWindowOptions> windows;
    std::vector<CallStreamOptions> streams;
    Meetings meetings;
  };
  // The audio pid is the child's. The window-owning pid is the test process itself, which is that
  // child's parent.
  const auto audio = static_cast<std::int64_t>(audio_process_.pid());
  const auto browser = static_cast<std::int64_t>(::getpid());
  auto chrome = app_stream("chrome", "Google Chrome", audio);
  // Copies a base stream and applies one change, so each case differs from its base in a single
  // field.
  auto with = [](CallStreamOptions options, auto change) {
    change(options);
    return options;
  };
  // The four cases expecting no meeting each trip a different exclusion: a level-meter name, our
  // own pid, a corked stream, and a monitor source. Chrome with no readable window falls back to
  // "Chrome call".
  std::vector<Case> cases{
      {"Chrome with a Google Meet tab in front",
       {{kMeetTitle, browser, "Google-chrome"}},
       {chrome},
       {{"Google Meet", MeetingSource::Browser}}},
      {"Chrome with no readable window", {}, {chrome}, {{"Chrome call", MeetingSource::Browser}}},
      {"the Zoom client", {}, {app_stream("zoom", "ZOOM VoiceEngine", audio)}, {{"Zoom", MeetingSource::Native}}},
      {"a level meter",
       {},
       {with(app_stream("pavucontrol", "PulseAudio Volume Control", audio),
             [](auto& o) { o.properties["media.name"] = "Peak detect"; })},
       {}},
      {"our own recording", {}, {app_stream("zoom", "Zoom", kOwnProcess)}, {}},
      {"a paused stream", {}, {with(app_stream("zoom", "Zoom", audio), [](auto& o) { o.corked = true; })}, {}},
      {"a stream on an output's monitor",
       {},
       {with(app_stream("zoom", "Zoom", audio), [](auto& o) { o.source = "speakers.monitor"; })},
       {}},
  };
  // One watch serves every case.
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<TitledWindow>> windows;
    for (const auto& window : c.windows) {
      windows.push_back(std::make_unique<TitledWindow>(desktop_->display(), window));
      wait_for_window(window.title);
    }
    std::vector<std::unique_ptr<CallStream>> streams;
    for (const auto& stream : c.streams) streams.push_back(std::make_unique<CallStream>(stream));
    // An absence can't be awaited, so the test sleeps 600 ms, three times the 200 ms settle, then
    // checks that the last report is empty.
    if (c.meetings.empty()) {
      // Well past the time a stream takes to count.
      std::this_thread::sleep_for(600ms);
      EXPECT_EQ(reports_.last(), Meetings{});
    } else {
      EXPECT_TRUE(eventually([&] { return reports_.last() == c.meetings; })) << "last: " << reports_.last()->size();
    }
    // Destroying the streams closes them, and the watch must report an empty list before the next
    // case starts.
    streams.clear();
    ASSERT_TRUE(eventually([&] { return reports_.last() == Meetings{}; }));
  }
}

// The second argument to eventually bounds the wait at one second after the stream is destroyed.
TEST_F(MicrophoneDetectionTest, AStreamThatEndsIsGoneWithinASecond) {
  start();
  auto zoom = std::make_unique<CallStream>(app_stream("zoom", "Zoom", audio_process_.pid()));
  ASSERT_TRUE(eventually([&] { return reports_.last() == Meetings{{"Zoom", MeetingSource::Native}}; }));
  zoom.reset();
  EXPECT_TRUE(eventually([&] { return reports_.last() == Meetings{}; }, 1s));
}

// With settle at 1 s, a Discord stream that lives about 300 ms must never be reported alone. The
// later Zoom stream proves the watch was running all along.
TEST_F(MicrophoneDetectionTest, AStreamShorterThanTheSettleTimeIsNoMeeting) {
  start(1s);
  {
    CallStream probe(app_stream("discord", "Discord", audio_process_.pid()));
    std::this_thread::sleep_for(300ms);
  }
  CallStream zoom(app_stream("zoom", "Zoom", audio_process_.pid()));
  ASSERT_TRUE(eventually([&] { return reports_.last() == Meetings{{"Zoom", MeetingSource::Native}}; }));
  EXPECT_FALSE(reports_.ever({{"Discord", MeetingSource::Native}}));
}

// After a restart, the stale meeting must give way to an empty report. A stream opened on the new
// server must then be found, which shows the watch reconnected. The teams-for-linux binary maps to
// "Microsoft Teams".
TEST_F(MicrophoneDetectionTest, ReconnectsAfterTheSoundServerRestarts) {
  start();
  auto zoom = std::make_unique<CallStream>(app_stream("zoom", "Zoom", audio_process_.pid()));
  ASSERT_TRUE(eventually([&] { return reports_.last() == Meetings{{"Zoom", MeetingSource::Native}}; }));
  server_.restart();
  EXPECT_TRUE(eventually([&] { return reports_.last() == Meetings{}; })) << "a lost server still reported a meeting";
  // The new stream is built before the assignment destroys the old one, which belonged to the
  // server that was restarted.
  zoom = std::make_unique<CallStream>(app_stream("teams-for-linux", "teams-for-linux", audio_process_.pid()));
  EXPECT_TRUE(eventually([&] { return reports_.last() == Meetings{{"Microsoft Teams", MeetingSource::Native}}; }));
}

// The console detects as the desktop app does: it follows the same sound
// server and reads the titles of the display it is given.
TEST_F(MicrophoneDetectionTest, TheConsoleNamesABrowsersMeeting) {
  // The window exists before the console starts, so the title is readable when the stream arrives.
  TitledWindow window(desktop_->display(), {kMeetTitle, ::getpid(), "Google-chrome"});
  wait_for_window(kMeetTitle);
  testing::ConsoleProcess console({{"XDG_DATA_HOME", data_.path().string()},
                                   {"PULSE_SERVER", server_.address()},
                                   {"DISPLAY", desktop_->display()}});
  CallStream chrome(app_stream("chrome", "Google Chrome", audio_process_.pid()));
  // The console announces changes as "meeting-detection-changed" events. Its payload matches the
  // shape detection_event_payload gives.
  auto changed = console.wait_for_event("meeting-detection-changed", 10s);
  ASSERT_TRUE(changed) << console.stderr_text();
  EXPECT_EQ((*changed)["payload"].dump(), R"({"meetings":[{"app_name":"Google Meet","source":"browser"}]})");
  // Closing the console's input is expected to end it with exit status 0.
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane::system
