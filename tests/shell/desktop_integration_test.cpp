// The app as the desktop around it meets it: notifications through the
// session bus's notification service (a fake one, none is installed) and the
// launcher's "New Recording" action reaching the running instance. A meeting
// is a real process whose name the detector takes for Zoom's.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/call_stream.h"
#include "support/child_process.h"
#include "support/console_process.h"
#include "support/desktop_session.h"
#include "support/fake_notification_server.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ConsoleProcess;
using testing::DesktopSession;
using testing::FakeNotificationServer;
using testing::TempDir;

// Longer than one pass of the meeting detector (every 5 seconds).
constexpr auto kDetectionPass = 7s;

// The command line of a desktop action in the app's desktop entry.
std::vector<std::string> desktop_action_command(const std::string& action) {
  std::ifstream file(CORVANE_DESKTOP_FILE);
  std::string line;
  bool in_action = false;
  while (std::getline(file, line)) {
    if (line.starts_with("[")) in_action = line == "[Desktop Action " + action + "]";
    if (in_action && line.starts_with("Exec=")) {
      std::istringstream words(line.substr(5));
      return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    }
  }
  return {};
}

class DesktopIntegration : public ::testing::Test {
 protected:
  DesktopIntegration() : notifications_(session_.bus_address()) {}

  std::map<std::string, std::string> env() const {
    auto env = session_.environment();
    env["XDG_DATA_HOME"] = data_.path().string();
    return env;
  }

  void set_setting(const std::string& key, const std::string& value) {
    ConsoleProcess console(env());
    ASSERT_EQ(console.call(1, "set_setting", {{"key", key}, {"value", value}})["ok"], true);
  }

  void launch() {
    app_ = std::make_unique<ChildProcess>(CORVANE_APP_PATH, std::vector<std::string>{},
                                          ChildProcess::Options{.env = env()});
    ASSERT_TRUE(app_->wait_for_output("main page loaded", 30s)) << app_->output();
  }

  // Zoom's meeting process is called "CptHost"; the detector goes by the name.
  void start_zoom_meeting() {
    auto program = bin_ / "corvaneCptHost";
    std::filesystem::copy_file("/bin/sleep", program);
    meeting_ =
        std::make_unique<ChildProcess>(program.string(), std::vector<std::string>{"120"}, ChildProcess::Options{});
  }

  bool recording_started_within(std::chrono::milliseconds limit) {
    return app_->wait_for_output("recording meeting", limit);
  }

  DesktopSession session_;
  FakeNotificationServer notifications_;
  TempDir data_;
  TempDir bin_;
  std::unique_ptr<ChildProcess> meeting_;
  std::unique_ptr<ChildProcess> app_;
};

TEST_F(DesktopIntegration, AMeetingSeenFirstIsAnnouncedOnceAndItsRecordButtonRecords) {
  launch();
  start_zoom_meeting();
  ASSERT_TRUE(notifications_.wait_for(1, 20s)) << app_->output();
  auto announced = notifications_.received().front();
  EXPECT_EQ(announced.summary, "Meeting detected");
  EXPECT_NE(announced.body.find("Zoom"), std::string::npos) << announced.body;
  EXPECT_EQ(announced.actions, (std::vector<std::string>{"app.new-recording", "Record"}));

  // The next pass sees the same meeting again: nothing more is shown.
  std::this_thread::sleep_for(kDetectionPass);
  EXPECT_EQ(notifications_.received().size(), 1u);

  notifications_.invoke_action(announced.id, "app.new-recording");
  EXPECT_TRUE(recording_started_within(15s)) << app_->output();
}

// A call app opening the microphone (a stream on the test's sound server).
std::unique_ptr<testing::CallStream> zoom_call() {
  return std::make_unique<testing::CallStream>(testing::CallStreamOptions{
      .properties = {{"application.process.binary", "zoom"}, {"application.name", "ZOOM VoiceEngine"}}});
}

TEST_F(DesktopIntegration, ACallOnTheMicrophoneIsSuggestedOncePerSession) {
  set_setting("auto_stop_seconds", "60");
  launch();
  auto call = zoom_call();
  ASSERT_TRUE(notifications_.wait_for(1, 10s)) << app_->output();
  EXPECT_EQ(notifications_.received().front().body, "A meeting in Zoom has started.");
  // The call drops its microphone for a moment and takes it again.
  call.reset();
  std::this_thread::sleep_for(1s);
  call = zoom_call();
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(notifications_.received().size(), 1u) << "the same meeting was suggested twice";
}

TEST_F(DesktopIntegration, ACallIsRecordedAndStoppedWithoutAClick) {
  set_setting("auto_record", "record");
  set_setting("auto_stop_seconds", "1");
  launch();
  auto call = zoom_call();
  ASSERT_TRUE(app_->wait_for_output("recording the Zoom meeting automatically", 15s)) << app_->output();
  std::this_thread::sleep_for(1s);
  call.reset();
  ASSERT_TRUE(notifications_.wait_for(1, 15s)) << app_->output();
  EXPECT_EQ(notifications_.received().front().summary, "Recording saved") << "no suggestion while recording by itself";
}

TEST_F(DesktopIntegration, NothingIsShownWhenNotificationsAreOff) {
  set_setting("notifications_enabled", "0");
  launch();
  start_zoom_meeting();
  ASSERT_TRUE(app_->wait_for_output("notifications are off", 20s)) << app_->output();
  EXPECT_TRUE(notifications_.received().empty());
}

TEST_F(DesktopIntegration, TheLauncherActionRecordsInTheRunningInstance) {
  launch();
  auto command = desktop_action_command("new-recording");
  ASSERT_FALSE(command.empty());
  ASSERT_EQ(command.front(), "corvane");
  ChildProcess launcher(CORVANE_APP_PATH, {command.begin() + 1, command.end()}, {.env = env()});
  EXPECT_EQ(launcher.wait_exit(20s), 0) << launcher.output();
  EXPECT_TRUE(recording_started_within(15s)) << app_->output();
  // The launcher handed over and ended: it set up nothing of its own.
  EXPECT_EQ(launcher.output().find("data directory"), std::string::npos) << launcher.output();
  EXPECT_TRUE(app_->running());
}

}  // namespace
}  // namespace corvane
