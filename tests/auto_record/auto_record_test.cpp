// Recordings that start and stop with a meeting, through corvane-console on
// the test's own sound server: a stand-in call app opens and closes its
// microphone stream.
#include "auto_record/auto_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/call_stream.h"
#include "support/console_process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace corvane::auto_record {
namespace {

using namespace std::chrono_literals;
using testing::CallStream;
using testing::ConsoleProcess;

// An absent setting and any unrecognised text, including a capitalised "Record", fall back to
// Suggest; only the exact lower-case words select Off or Record.
TEST(AutoRecordMode, ReadsTheSetting) {
  EXPECT_EQ(mode_from_setting(std::nullopt), Mode::Suggest);
  EXPECT_EQ(mode_from_setting("suggest"), Mode::Suggest);
  EXPECT_EQ(mode_from_setting("off"), Mode::Off);
  EXPECT_EQ(mode_from_setting("record"), Mode::Record);
  EXPECT_EQ(mode_from_setting("Record"), Mode::Suggest);
}

// The stream's properties name a call application, which the console detects as a meeting;
// destroying the returned object closes the stream, and the tests use that to end the meeting.
std::unique_ptr<CallStream> zoom_call() {
  // The test's own process id: another application than the console.
  return std::make_unique<CallStream>(testing::CallStreamOptions{
      .properties = {{"application.process.binary", "zoom"}, {"application.name", "ZOOM VoiceEngine"}}});
}

class AutoRecordInConsole : public ::testing::Test {
 protected:
  // A console with `mode` and a grace period of `grace` seconds.
  std::unique_ptr<ConsoleProcess> start_console(const std::string& mode, int grace) {
    // XDG_DATA_HOME points the console at the fixture's own empty folder, and an empty DISPLAY
    // leaves it no X display to reach.
    auto console = std::make_unique<ConsoleProcess>(std::map<std::string, std::string>{
        {"XDG_DATA_HOME", data_.path().string()}, {"PULSE_SERVER", pulse_.address()}, {"DISPLAY", ""}});
    // Request ids 1 and 2 are used here, so each test numbers its own calls from 3.
    EXPECT_TRUE(console->call(1, "set_setting", {{"key", "auto_record"}, {"value", mode}})["ok"]);
    EXPECT_TRUE(
        console->call(2, "set_setting", {{"key", "auto_stop_seconds"}, {"value", std::to_string(grace)}})["ok"]);
    return console;
  }

  // The names of the events up to and including `last` (or a time-out).
  static std::vector<std::string> events_until(ConsoleProcess& console, const std::string& last,
                                               std::chrono::milliseconds timeout = 20s) {
    std::vector<std::string> names;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The time left is recomputed on every read, so `timeout` bounds the whole loop rather than
    // each read.
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = console.next_message(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      // With no message before the deadline the list simply ends, and its last name is then not
      // `last`.
      if (!message) break;
      // Replies to calls carry no "event" key and are skipped.
      if (!message->contains("event")) continue;
      names.push_back((*message)["event"]);
      if (names.back() == last) break;
    }
    return names;
  }

  static long count(const std::vector<std::string>& names, const std::string& name) {
    return std::count(names.begin(), names.end(), name);
  }

  // Members are built in declaration order, so the sound server exists before pulse_env_ reads its
  // address.
  testing::PulseServer pulse_;
  testing::ScopedEnv pulse_env_{"PULSE_SERVER", pulse_.address().c_str()};
  testing::TempDir data_;
};

TEST_F(AutoRecordInConsole, AMeetingIsRecordedAndStoppedAfterTheGracePeriod) {
  auto console = start_console("record", 1);
  auto call = zoom_call();
  auto started = console->wait_for_event("recording-started", 15s);
  ASSERT_TRUE(started) << console->stderr_text();
  EXPECT_EQ((*started)["payload"]["automatic"], true);
  std::int64_t meeting = (*started)["payload"]["meeting_id"];
  Json status = console->call(3, "get_recording_status");
  EXPECT_EQ(status["result"]["automatic"], true) << status;

  // Keeping the stream open for a second lets the stored duration reach the 1 second checked
  // below.
  std::this_thread::sleep_for(1s);
  // Closing the stream ends the meeting; after the 1 second grace the recording stops and
  // transcription follows, so events are read up to transcription-started.
  call.reset();
  auto names = events_until(*console, "transcription-started");
  EXPECT_EQ(count(names, "recording-stopped"), 1) << console->stderr_text();
  EXPECT_EQ(names.back(), "transcription-started");

  Json row = console->call(4, "get_meeting", {{"id", meeting}})["result"];
  EXPECT_EQ(row["title"], "Zoom");
  EXPECT_TRUE(row["audio_path"].is_string()) << row;
  EXPECT_GE(row["duration_seconds"].get<double>(), 1) << row;
  EXPECT_EQ(console->call(5, "get_recording_status")["result"], nullptr);
}

TEST_F(AutoRecordInConsole, AMeetingBackWithinTheGracePeriodKeepsOneRecording) {
  // Longer than a returning stream takes to count again.
  auto console = start_console("record", 5);
  auto call = zoom_call();
  ASSERT_TRUE(console->wait_for_event("recording-started", 15s)) << console->stderr_text();
  call.reset();
  // This detection change marks the stream leaving; the 5 second grace period is now running, and
  // the stream returns 500 ms later, inside it.
  ASSERT_TRUE(console->wait_for_event("meeting-detection-changed"));
  std::this_thread::sleep_for(500ms);
  call = zoom_call();
  // The returned meeting lasts 3 seconds and then leaves for good, so the grace period runs out
  // and the one recording stops.
  std::this_thread::sleep_for(3s);
  call.reset();
  auto names = events_until(*console, "recording-stopped");
  // The first recording-started was already consumed above, so zero here means the return resumed
  // that recording.
  EXPECT_EQ(count(names, "recording-started"), 0) << "the meeting came back into its own recording";
  EXPECT_EQ(count(names, "recording-stopped"), 1);
}

// Our own recording is no meeting, and a recording the user started is the
// user's to stop, whatever meetings come and go meanwhile.
TEST_F(AutoRecordInConsole, ARecordingStartedByHandOutlivesTheMeeting) {
  auto console = start_console("record", 1);
  Json started = console->call(3, "start_recording");
  ASSERT_TRUE(started["ok"]) << started;
  // Three quiet seconds show the console's own capture stream is not taken for a meeting.
  EXPECT_FALSE(console->wait_for_event("meeting-detection-changed", 3s)) << "our own stream counted as a meeting";

  auto call = zoom_call();
  ASSERT_TRUE(console->wait_for_event("meeting-detection-changed", 10s));
  call.reset();
  ASSERT_TRUE(console->wait_for_event("meeting-detection-changed", 10s));
  // Two seconds outlast the 1 second grace period, so an automatic stop would already have
  // happened.
  std::this_thread::sleep_for(2s);
  Json status = console->call(4, "get_recording_status");
  ASSERT_TRUE(status["result"].is_object()) << status;
  // Same meeting and no "automatic" flag: the manual recording was neither stopped nor taken over.
  EXPECT_EQ(status["result"]["meeting_id"], started["result"]["meeting"]["id"]);
  EXPECT_FALSE(status["result"].contains("automatic"));
}

TEST_F(AutoRecordInConsole, SuggestAndOffRecordNothing) {
  for (const char* mode : {"suggest", "off"}) {
    SCOPED_TRACE(mode);
    auto console = start_console(mode, 1);
    auto call = zoom_call();
    ASSERT_TRUE(console->wait_for_event("meeting-detection-changed", 10s));
    std::this_thread::sleep_for(500ms);
    // The meeting is detected in both modes, yet half a second later no recording is running.
    EXPECT_EQ(console->call(3, "get_recording_status")["result"], nullptr);
  }
}

}  // namespace
}  // namespace corvane::auto_record
