// The detector against a process folder laid out as /proc is: the process
// list is a folder that the tests swap between passes.
#include "system/meeting_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app.h"
#include "app/contexts.h"
#include "support/child_process.h"
#include "support/console_process.h"
#include "support/eventually.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

namespace corvane::system {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TempDir;

// Written under another name and renamed, so the loop never reads half a file.
void write_file(const std::filesystem::path& path, const std::string& text) {
  auto part = path.string() + ".part";
  std::ofstream(part, std::ios::binary) << text;
  std::filesystem::rename(part, path);
}

class FakeProcesses {
 public:
  FakeProcesses() { set_processes({}); }

  std::filesystem::path proc() const { return dir_ / "proc"; }

  // Some ordinary processes, then `paths`, each as /proc/<pid>/stat shows a
  // process whose program file has that path: the file name, cut to 15
  // bytes. Each list is a new folder with new process ids, swapped in at
  // once through the `proc` link.
  void set_processes(const std::vector<std::string>& paths) {
    auto folder = dir_ / ("proc." + std::to_string(++version_));
    std::vector<std::string> all{"/sbin/init", "/usr/bin/bash"};
    all.insert(all.end(), paths.begin(), paths.end());
    for (const auto& path : all) {
      auto pid = std::to_string(++last_pid_);
      std::filesystem::create_directories(folder / pid);
      auto name = std::filesystem::path(path).filename().string().substr(0, 15);
      write_file(folder / pid / "stat", pid + " (" + name + ") S 1 " + pid + " 0 0 -1 4194560\n");
    }
    auto link = dir_ / "proc.link";
    std::filesystem::create_directory_symlink(folder, link);
    std::filesystem::rename(link, proc());
  }

 private:
  TempDir dir_;
  int version_ = 0;
  int last_pid_ = 100;
};

using testing::RecordedEvents;

Json event(const std::string& meetings) {
  return Json{{"event", "meeting-detection-changed"}, {"payload", Json::parse(R"js({"meetings":)js" + meetings + "}")}};
}

constexpr const char* kZoomProcess = "/Applications/zoom.us.app/Contents/Frameworks/cpthost.app/Contents/MacOS/CptHost";
constexpr const char* kTeamsProcess = "/Applications/Microsoft Teams.app/Contents/MacOS/MSTeams";
constexpr const char* kZoom = R"js({"app_name":"Zoom","source":"native"})js";
constexpr const char* kTeams = R"js({"app_name":"Microsoft Teams","source":"native"})js";

// A running detection loop on an App of its own. The loop sends only on a
// change, so a test that expects nothing waits some twenty passes, then makes
// a change whose event shows the loop was running all along.
class DetectionLoopTest : public ::testing::Test {
 protected:
  void start() {
    app_ = std::make_unique<app::App>(data_.path());
    app_->events().add_sink(events_);
    start_detection_loop(app::background_starter(*app_), app_->events(),
                         {.interval = 10ms, .table = proc_, .microphone = false});
  }

  void wait_for_events(std::size_t count) {
    ASSERT_TRUE(eventually([&] { return events_->as_json().size() >= count; })) << "expected " << count << " events";
  }

  FakeProcesses processes_;
  std::filesystem::path proc_ = processes_.proc();
  TempDir data_;
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  std::unique_ptr<app::App> app_;  // last, so its loop stops before the rest goes
};

TEST_F(DetectionLoopTest, NothingIsSentWhileNoMeetingIsFound) {
  processes_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us", "Slack"});
  start();
  std::this_thread::sleep_for(200ms);
  processes_.set_processes({kZoomProcess});
  wait_for_events(1);
  EXPECT_EQ(events_->as_json(), std::vector<Json>{event(std::string("[") + kZoom + "]")});
}

TEST_F(DetectionLoopTest, ZoomMeetingStartingAndEndingSendsOneEventEach) {
  start();
  processes_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us", kZoomProcess});
  wait_for_events(1);
  std::this_thread::sleep_for(200ms);
  processes_.set_processes({"/Applications/zoom.us.app/Contents/MacOS/zoom.us"});
  wait_for_events(2);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events_->as_json(), (std::vector<Json>{event(std::string("[") + kZoom + "]"), event("[]")}));
}

TEST_F(DetectionLoopTest, MeetingsAreSortedAndOnlyAdjacentRepeatsMerge) {
  processes_.set_processes({kZoomProcess, kZoomProcess, "bash", kTeamsProcess, kZoomProcess});
  start();
  wait_for_events(1);
  EXPECT_EQ(events_->as_json().front(), event(std::string("[") + kTeams + "," + kZoom + "," + kZoom + "]"));
}

TEST_F(DetectionLoopTest, SameSortedResultInAnotherOrderSendsNothing) {
  processes_.set_processes({kZoomProcess, kTeamsProcess});
  start();
  wait_for_events(1);

  // Reordered, with new process ids: the sorted list stays the same.
  processes_.set_processes({kTeamsProcess, "bash", kZoomProcess});
  std::this_thread::sleep_for(200ms);
  processes_.set_processes({kTeamsProcess});
  wait_for_events(2);
  EXPECT_EQ(events_->as_json(), (std::vector<Json>{event(std::string("[") + kTeams + "," + kZoom + "]"),
                                                   event(std::string("[") + kTeams + "]")}));
}

TEST_F(DetectionLoopTest, WithoutAProcessListNothingIsFound) {
  proc_ = data_.path() / "no-such-folder";
  EXPECT_FALSE(detect_native_apps(proc_));
  EXPECT_EQ(detect_meetings(proc_), std::vector<DetectedMeeting>{});
}

TEST_F(DetectionLoopTest, StopsWithoutWaitingOutTheInterval) {
  app_ = std::make_unique<app::App>(data_.path());
  app_->events().add_sink(events_);
  processes_.set_processes({kZoomProcess});
  start_detection_loop(app::background_starter(*app_), app_->events(),
                       {.interval = std::chrono::hours(1), .table = proc_, .microphone = false});
  auto started = std::chrono::steady_clock::now();
  app_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
  EXPECT_EQ(events_->as_json(), std::vector<Json>{}) << "the first pass comes only after one interval";
}

// The console reads the system's own process list: a program whose file is
// named as Zoom's meeting helper is running.
TEST(DetectionInConsole, EventReachesTheConsole) {
  TempDir bin;
  std::filesystem::create_symlink("/bin/sleep", bin.path() / "CptHost");
  testing::ChildProcess meeting((bin.path() / "CptHost").string(), {"60"}, {});
  TempDir data;
  testing::ConsoleProcess console({{"XDG_DATA_HOME", data.path().string()}});
  // The console runs the real five-second interval.
  auto changed = console.wait_for_event("meeting-detection-changed", 30s);
  ASSERT_TRUE(changed) << console.stderr_text();
  EXPECT_EQ(changed->dump(), event(std::string("[") + kZoom + "]").dump());
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane::system
