// The detector against a process folder laid out as /proc is and a small fake
// `osascript` placed on PATH: the process list and each browser's answers
// are files that the tests rewrite between passes.
#include "system/meeting_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/app.h"
#include "app/contexts.h"
#include "support/console_process.h"
#include "support/temp_dir.h"
#include "support/recorded_events.h"

namespace corvane::system {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// The scripts exactly as `osascript` must receive them; the fake answers only
// these texts.
std::string running_check(const std::string& browser) {
  return "tell application \"System Events\" to (name of processes) contains \"" + browser + "\"";
}

std::string tab_listing(const std::string& browser) {
  return "tell application \"" + browser + "\"\n" +
         "    set urls to {}\n"
         "    repeat with w in windows\n"
         "        repeat with t in tabs of w\n"
         "            set end of urls to URL of t\n"
         "        end repeat\n"
         "    end repeat\n"
         "    return urls\n"
         "end tell";
}

const std::map<std::string, std::string> kBrowserKeys = {
    {"Google Chrome", "chrome"}, {"Microsoft Edge", "edge"}, {"Safari", "safari"}};

// Each call is logged to calls.log: the name of the answer ("running-chrome",
// "tabs-safari", …) or "unexpected". The fake sets its own PATH, so the tests
// may leave only the fake on theirs.

constexpr const char* kFakeOsascript = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
state="${0%/*}/state"
if [ "$#" = 2 ] && [ "$1" = -e ]; then
  for answer in "$state"/answers/*; do
    [ -f "$answer/script" ] || continue
    if [ "$(cat "$answer/script"; printf x)" = "$2x" ]; then
      echo "${answer##*/}" >> "$state/calls.log"
      cat "$answer/output"
      read -r status < "$answer/status"
      exit "$status"
    fi
  done
fi
echo unexpected >> "$state/calls.log"
echo "osascript: unexpected script" >&2
exit 1
)sh";

// Written under another name and renamed, so a fake never reads half a file.
void write_file(const std::filesystem::path& path, const std::string& text) {
  auto part = path.string() + ".part";
  std::ofstream(part, std::ios::binary) << text;
  std::filesystem::rename(part, path);
}

void write_program(const std::filesystem::path& path, const std::string& text) {
  write_file(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class FakeDesktop {
 public:
  FakeDesktop() {
    std::filesystem::create_directories(dir_ / "state" / "answers");
    write_program(dir_ / "osascript", kFakeOsascript);
    write_file(dir_ / "state" / "calls.log", "");
    set_processes({});
    for (const auto& [browser, key] : kBrowserKeys) {
      answer("running-" + key, running_check(browser), "false\n");
      answer("tabs-" + key, tab_listing(browser), "");
    }
  }

  const std::filesystem::path& bin() const { return dir_.path(); }
  std::filesystem::path proc() const { return dir_ / "state" / "proc"; }

  // Some ordinary processes, then `names`, each as /proc/<pid>/stat shows a
  // process whose program file has that path: the file name, cut to 15
  // bytes. Each list is a new folder with new process ids, swapped in at
  // once through the `proc` link.
  void set_processes(const std::vector<std::string>& paths) {
    auto folder = dir_ / "state" / ("proc." + std::to_string(++version_));
    std::vector<std::string> all{"/sbin/init", "/usr/bin/bash"};
    all.insert(all.end(), paths.begin(), paths.end());
    for (const auto& path : all) {
      auto pid = std::to_string(++last_pid_);
      std::filesystem::create_directories(folder / pid);
      auto name = std::filesystem::path(path).filename().string().substr(0, 15);
      write_file(folder / pid / "stat", pid + " (" + name + ") S 1 " + pid + " 0 0 -1 4194560\n");
    }
    auto link = dir_ / "state" / "proc.link";
    std::filesystem::create_directory_symlink(folder, link);
    std::filesystem::rename(link, proc());
  }

  // What the running check prints (and its exit status, which must not
  // matter), and what the tab listing prints and its exit status.
  void set_browser(const std::string& browser, const std::string& running_output, const std::string& tabs_output,
                   int tabs_status = 0, int running_status = 0) {
    const auto& key = kBrowserKeys.at(browser);
    answer("running-" + key, running_check(browser), running_output, running_status);
    answer("tabs-" + key, tab_listing(browser), tabs_output, tabs_status);
  }

  void remove(const std::string& program) { std::filesystem::remove(dir_ / program); }

  std::vector<std::string> calls() const {
    std::istringstream log(testing::file_bytes(dir_ / "state" / "calls.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  int count_calls(const std::string& name) const {
    auto all = calls();
    return static_cast<int>(std::count(all.begin(), all.end(), name));
  }

 private:
  void answer(const std::string& name, const std::string& script, const std::string& output, int status = 0) {
    auto folder = dir_ / "state" / "answers" / name;
    std::filesystem::create_directories(folder);
    write_file(folder / "script", script);
    write_file(folder / "output", output);
    write_file(folder / "status", std::to_string(status));
  }

  TempDir dir_;
  int version_ = 0;
  int last_pid_ = 100;
};

using testing::RecordedEvents;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Json event(const std::string& payload) {
  return Json{{"event", "meeting-detection-changed"}, {"payload", Json::parse(payload)}};
}

// A running detection loop on an App of its own, with only the fakes on PATH.
class DetectionLoopTest : public ::testing::Test {
 protected:
  void start() {
    app_ = std::make_unique<app::App>(data_.path());
    app_->events().add_sink(events_);
    start_detection_loop(app::background_starter(*app_), app_->events(), 10ms, proc_);
  }

  // Waits until `passes` whole passes have run after everything the test
  // changed so far. A pass shows by `marker` (its first browser check) and
  // the next one only starts after the pass has emitted.
  void wait_for_passes(int passes, const std::string& marker = "running-chrome") {
    int seen = desktop_.count_calls(marker);
    ASSERT_TRUE(eventually([&] { return desktop_.count_calls(marker) >= seen + passes + 1; }))
        << "the detection loop stopped running passes";
  }

  void wait_for_events(std::size_t count) {
    ASSERT_TRUE(eventually([&] { return events_->as_json().size() >= count; })) << "expected " << count << " events";
  }

  FakeDesktop desktop_;
  std::filesystem::path proc_ = desktop_.proc();
  ScopedEnv path_{"PATH", desktop_.bin().c_str()};
  TempDir data_;
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  std::unique_ptr<app::App> app_;  // last, so its loop stops before the rest goes
};

TEST_F(DetectionLoopTest, NothingIsSentWhileNoMeetingIsFound) {
  desktop_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us", "Slack"});
  desktop_.set_browser("Google Chrome", "true\n",
                       "https://meet.google.com/landing, https://teams.microsoft.com/v2/, https://example.com/\n");
  desktop_.set_browser("Safari", "true\n", "https://zoom.us/signin, https://app.slack.com/client/T1/C2\n");
  start();
  wait_for_passes(3);
  EXPECT_EQ(events_->as_json(), std::vector<Json>{});
}

TEST_F(DetectionLoopTest, ZoomMeetingStartingAndEndingSendsOneEventEach) {
  start();
  wait_for_passes(1);
  desktop_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us",
                          "/Applications/zoom.us.app/Contents/Frameworks/cpthost.app/Contents/MacOS/CptHost"});
  wait_for_events(1);
  wait_for_passes(2);
  EXPECT_EQ(events_->as_json(), std::vector<Json>{event(R"js({"meetings":[{"app_name":"Zoom","source":"native"}]})js")});

  desktop_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us"});
  wait_for_events(2);
  wait_for_passes(2);
  EXPECT_EQ(events_->as_json(), (std::vector<Json>{event(R"js({"meetings":[{"app_name":"Zoom","source":"native"}]})js"),
                                               event(R"js({"meetings":[]})js")}));
}

struct Scenario {
  const char* name;
  std::vector<std::string> processes;
  // Per browser: running-check output, tab listing, tab listing's status, running check's status.
  std::map<std::string, std::tuple<std::string, std::string, int, int>> browsers;
  std::string meetings;  // the first event's list
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class DetectionScenarioTest : public DetectionLoopTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(DetectionScenarioTest, FirstEventListsTheSortedMeetings) {
  const auto& scenario = GetParam();
  desktop_.set_processes(scenario.processes);
  for (const auto& [browser, answer] : scenario.browsers) {
    const auto& [running, tabs, tabs_status, running_status] = answer;
    desktop_.set_browser(browser, running, tabs, tabs_status, running_status);
  }
  start();
  wait_for_events(1);
  EXPECT_EQ(events_->as_json().front()["payload"], Json::parse(R"js({"meetings":)js" + scenario.meetings + "}"));
  EXPECT_EQ(desktop_.count_calls("unexpected"), 0);
}

constexpr const char* kZoomProcess = "/Applications/zoom.us.app/Contents/Frameworks/cpthost.app/Contents/MacOS/CptHost";
constexpr const char* kZoomNative = R"js({"app_name":"Zoom","source":"native"})js";

// Every scenario but the first also runs a native Zoom meeting, so that the
// first event comes even when the browsers contribute nothing.
const Scenario kScenarios[] = {
    {"ChromeMeetAndSafariZoomWeb",
     {},
     {{"Google Chrome", {"true\n", "https://meet.google.com/abc-defg-hij, https://www.google.com/\n", 0, 0}},
      {"Safari", {"true\n", "https://us02web.zoom.us/j/81234567890?pwd=x\n", 0, 0}}},
     R"js([{"app_name":"Google Meet","source":"browser"},{"app_name":"Zoom (web)","source":"browser"}])js"},
    {"NativeAndBrowserSortedTogether",
     {kZoomProcess, "/Applications/Microsoft Teams.app/Contents/MacOS/MSTeams"},
     {{"Microsoft Edge", {"true\n", "https://app.slack.com/huddle/T1/C2, https://zoom.us/wc/812/join\n", 0, 0}},
      {"Safari", {"true\n", "https://teams.microsoft.com/v2/?meetingjoin=true\n", 0, 0}}},
     R"js([{"app_name":"Microsoft Teams","source":"native"},{"app_name":"Slack Huddle","source":"browser"},)js"
     R"js({"app_name":"Teams (web)","source":"browser"},{"app_name":"Zoom","source":"native"},)js"
     R"js({"app_name":"Zoom (web)","source":"browser"}])js"},
    {"AdjacentRepeatsMergeSeparatedOnesDoNot",
     {kZoomProcess, kZoomProcess, "bash", kZoomProcess},
     {{"Google Chrome",
       {"true\n",
        "https://meet.google.com/a, https://meet.google.com/b, https://app.slack.com/huddle/T1/C2, "
        "https://meet.google.com/c\n",
        0, 0}}},
     R"js([{"app_name":"Google Meet","source":"browser"},{"app_name":"Google Meet","source":"browser"},)js"
     R"js({"app_name":"Slack Huddle","source":"browser"},{"app_name":"Zoom","source":"native"}])js"},
    {"RepeatsMergeAcrossAdjacentBrowsers",
     {kZoomProcess},
     {{"Google Chrome", {"true\n", "https://app.slack.com/huddle/T1/C2, https://meet.google.com/a\n", 0, 0}},
      {"Safari", {"true\n", "https://meet.google.com/b, https://app.slack.com/huddle/T1/C3\n", 0, 0}}},
     R"js([{"app_name":"Google Meet","source":"browser"},{"app_name":"Slack Huddle","source":"browser"},)js"
     R"js({"app_name":"Slack Huddle","source":"browser"},{"app_name":"Zoom","source":"native"}])js"},
    {"LandingPageAndTeamsWithoutMeetingGiveNothing",
     {kZoomProcess},
     {{"Google Chrome", {"true\n", "https://meet.google.com/landing, https://teams.microsoft.com/v2/\n", 0, 0}}},
     std::string("[") + kZoomNative + "]"},
    {"RunningCheckMustPrintExactlyTrue",
     {kZoomProcess},
     {{"Google Chrome", {"True\n", "https://meet.google.com/a\n", 0, 0}},
      {"Microsoft Edge", {"true false\n", "https://zoom.us/j/1\n", 0, 0}},
      {"Safari", {"yes\n", "https://app.slack.com/huddle/T1/C2\n", 0, 0}}},
     std::string("[") + kZoomNative + "]"},
    {"RunningCheckExitStatusIsNotConsulted",
     {kZoomProcess},
     {{"Safari", {"  true  \n", "https://meet.google.com/a\n", 0, 1}}},
     std::string(R"js([{"app_name":"Google Meet","source":"browser"},)js") + kZoomNative + "]"},
    {"FailedTabListingGivesNothing",
     {kZoomProcess},
     {{"Google Chrome", {"true\n", "https://meet.google.com/a\n", 1, 0}},
      {"Safari", {"true\n", "https://zoom.us/j/1\n", 0, 0}}},
     std::string("[") + kZoomNative + R"js(,{"app_name":"Zoom (web)","source":"browser"}])js"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DetectionScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(DetectionLoopTest, SameSortedResultInAnotherOrderSendsNothing) {
  desktop_.set_processes({kZoomProcess, "/Applications/Microsoft Teams.app/Contents/MacOS/MSTeams"});
  desktop_.set_browser("Google Chrome", "true\n", "https://meet.google.com/a, https://app.slack.com/huddle/T1/C2\n");
  desktop_.set_browser("Safari", "true\n", "https://zoom.us/j/1\n");
  start();
  wait_for_events(1);

  // Processes and tabs reordered, tabs moved to other browsers: the sorted
  // list stays the same.
  desktop_.set_processes({"/Applications/Microsoft Teams.app/Contents/MacOS/MSTeams", "bash", kZoomProcess});
  desktop_.set_browser("Google Chrome", "true\n", "https://zoom.us/j/1, https://app.slack.com/huddle/T1/C2\n");
  desktop_.set_browser("Microsoft Edge", "true\n", "");
  desktop_.set_browser("Safari", "true\n", "https://meet.google.com/b\n");
  wait_for_passes(3);
  ASSERT_EQ(events_->as_json().size(), 1u);
  EXPECT_EQ(events_->as_json().front()["payload"]["meetings"].size(), 5u);
}

TEST_F(DetectionLoopTest, EachPassChecksTheBrowsersInOrderAndListsTabsOnlyOfRunningOnes) {
  desktop_.set_browser("Google Chrome", "true\n", "https://example.com/\n");
  desktop_.set_browser("Safari", "true\n", "https://example.com/\n");
  start();
  wait_for_passes(2);
  auto calls = desktop_.calls();
  auto first_pass = std::find(calls.begin(), calls.end(), "running-chrome");
  auto second_pass = std::find(first_pass + 1, calls.end(), "running-chrome");
  ASSERT_NE(second_pass, calls.end());
  EXPECT_EQ(std::vector<std::string>(first_pass, second_pass),
            (std::vector<std::string>{"running-chrome", "tabs-chrome", "running-edge", "running-safari",
                                      "tabs-safari"}));
}

TEST_F(DetectionLoopTest, WithoutOsascriptNativeDetectionStillWorks) {
  desktop_.remove("osascript");
  desktop_.set_processes({kZoomProcess});
  start();
  wait_for_events(1);
  std::this_thread::sleep_for(200ms);  // some twenty passes more
  EXPECT_EQ(events_->as_json(), std::vector<Json>{event(R"js({"meetings":[{"app_name":"Zoom","source":"native"}]})js")});
}

TEST_F(DetectionLoopTest, WithoutAProcessListBrowserDetectionStillWorks) {
  proc_ = desktop_.bin() / "no-such-folder";
  desktop_.set_browser("Safari", "true\n", "https://meet.google.com/abc-defg-hij\n");
  EXPECT_FALSE(detect_native_apps(proc_));

  start();
  wait_for_events(1);
  wait_for_passes(1, "running-chrome");
  EXPECT_EQ(events_->as_json(),
            std::vector<Json>{event(R"js({"meetings":[{"app_name":"Google Meet","source":"browser"}]})js")});
}

TEST_F(DetectionLoopTest, StopsWithoutWaitingOutTheInterval) {
  app_ = std::make_unique<app::App>(data_.path());
  start_detection_loop(app::background_starter(*app_), app_->events(), std::chrono::hours(1), proc_);
  auto started = std::chrono::steady_clock::now();
  app_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
  EXPECT_EQ(desktop_.count_calls("running-chrome"), 0) << "the first pass comes only after one interval";
}

TEST(DetectionInConsole, EventReachesTheConsole) {
  FakeDesktop desktop;
  desktop.set_browser("Safari", "true\n", "https://zoom.us/j/1\n");
  TempDir data;
  std::string path = desktop.bin().string() + ":" + getenv("PATH");
  testing::ConsoleProcess console({{"PATH", path}, {"XDG_DATA_HOME", data.path().string()}});
  // The console runs the real five-second interval.
  auto changed = console.wait_for_event("meeting-detection-changed", 30s);
  ASSERT_TRUE(changed) << console.stderr_text();
  EXPECT_EQ(changed->dump(),
            R"js({"event":"meeting-detection-changed","payload":{"meetings":[{"app_name":"Zoom (web)","source":"browser"}]}})js");
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane::system
