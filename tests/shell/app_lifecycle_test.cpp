// The corvane app as a user meets it, on a private X display with a window
// manager: its two windows, closing and minimising the main window, launching
// it again, quitting (during a recording too), and a start-up that cannot
// succeed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "app/identity.h"
#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/pulse_server.h"
#include "support/stuck_thread.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "support/x_display.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DesktopSession;
using testing::PulseServer;
using testing::StuckThread;
using testing::TempDir;
using testing::XDisplay;
using testing::XWindowId;

constexpr const char* kLoaded = "main page loaded";

class DesktopApp : public ::testing::Test {
 protected:
  explicit DesktopApp(DesktopSession::Options options = {}) : session_(options), x_(session_.display()) {}

  std::unique_ptr<ChildProcess> start_process(const std::vector<std::string>& arguments = {},
                                              const std::map<std::string, std::string>& extra_env = {}) {
    auto env = session_.environment();
    env["XDG_DATA_HOME"] = data_.path().string();
    env.insert(extra_env.begin(), extra_env.end());
    return std::make_unique<ChildProcess>(CORVANE_APP_PATH, arguments, ChildProcess::Options{.env = env});
  }

  // Starts the app and waits until its main page has loaded.
  void launch() {
    app_ = start_process();
    ASSERT_TRUE(app_->wait_for_output(kLoaded, 30s)) << app_->output();
    auto main = x_.wait_for_role("main", 5s);
    auto overlay = x_.wait_for_role("overlay", 5s);
    ASSERT_TRUE(main && overlay) << app_->output();
    main_ = *main;
    overlay_ = *overlay;
    ASSERT_TRUE(x_.wait_until([&] { return x_.is_viewable(main_); }, 5s));
  }

  bool overlay_shown_within(std::chrono::milliseconds limit) {
    return x_.wait_until([&] { return x_.is_viewable(overlay_); }, limit);
  }
  bool overlay_hidden_within(std::chrono::milliseconds limit) {
    return x_.wait_until([&] { return !x_.is_viewable(overlay_); }, limit);
  }

  DesktopSession session_;
  XDisplay x_;
  TempDir data_;
  std::unique_ptr<ChildProcess> app_;
  XWindowId main_ = 0;
  XWindowId overlay_ = 0;
};

TEST_F(DesktopApp, StartsWithTheMainWindowShownAndTheOverlayHidden) {
  launch();
  EXPECT_TRUE(x_.is_viewable(main_));
  EXPECT_EQ(x_.size(main_), std::make_pair(1024, 768));
  EXPECT_TRUE(x_.has_frame(main_));
  // The policy leaves the overlay hidden while the main window is shown.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(x_.is_viewable(overlay_));
  EXPECT_TRUE(std::filesystem::is_regular_file(data_ / "app.corvane.desktop" / "corvane.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "app.corvane.desktop" / "recordings"));
}

TEST_F(DesktopApp, ClosingTheMainWindowHidesItAndShowsTheOverlay) {
  launch();
  x_.request_close(main_);
  EXPECT_TRUE(x_.wait_until([&] { return !x_.is_viewable(main_); }, 3s));
  EXPECT_TRUE(overlay_shown_within(3s));
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app_->running()) << app_->output();
  EXPECT_FALSE(x_.is_viewable(main_));
  EXPECT_TRUE(x_.is_viewable(overlay_));
}

TEST_F(DesktopApp, MinimisingTheMainWindowShowsTheOverlayPromptlyAndRestoringHidesIt) {
  launch();
  x_.activate(main_);
  std::this_thread::sleep_for(300ms);
  auto minimised_at = std::chrono::steady_clock::now();
  x_.minimize(main_);
  ASSERT_TRUE(x_.wait_until([&] { return x_.is_iconic(main_); }, 3s));
  // The one-shot check after focus is lost and the watcher both act within
  // about 300 ms; the margin is for a loaded machine.
  EXPECT_TRUE(overlay_shown_within(2s));
  auto shown_after = std::chrono::steady_clock::now() - minimised_at;
  std::cout << "overlay shown " << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()
            << " ms after minimising\n";

  x_.activate(main_);
  EXPECT_TRUE(x_.wait_until([&] { return x_.is_viewable(main_); }, 3s));
  EXPECT_TRUE(overlay_hidden_within(1500ms));
}

TEST_F(DesktopApp, LaunchingAgainBringsTheMainWindowBackAndHidesTheOverlay) {
  launch();
  x_.request_close(main_);
  ASSERT_TRUE(overlay_shown_within(3s));
  ASSERT_FALSE(x_.is_viewable(main_));

  auto second = start_process();
  EXPECT_EQ(second->wait_exit(20s), 0) << second->output();
  EXPECT_TRUE(x_.wait_until([&] { return x_.is_viewable(main_); }, 5s));
  EXPECT_TRUE(overlay_hidden_within(3s));
  EXPECT_TRUE(app_->running());
  EXPECT_NE(app_->output().find("re-opened"), std::string::npos);
}

// Launchers match windows to the desktop entry through the window class.
TEST_F(DesktopApp, WindowsCarryTheApplicationIdAsTheirClass) {
  launch();
  for (auto window : {main_, overlay_}) EXPECT_EQ(x_.wm_class(window).second, "app.corvane.desktop");
}

TEST_F(DesktopApp, VersionAndHelpAnswerWithoutOpeningWindows) {
  struct Case {
    const char* argument;
    std::string expected;
  };
  for (const auto& c :
       {Case{"--version", "corvane " + std::string(app::version_text()) + "\n"}, Case{"--help", "--new-recording"}}) {
    ChildProcess process(CORVANE_APP_PATH, {c.argument}, {.env = session_.environment()});
    EXPECT_EQ(process.wait_exit(10s), 0) << c.argument;
    EXPECT_NE(process.output().find(c.expected), std::string::npos) << process.output();
    EXPECT_EQ(process.output().find("windows open"), std::string::npos) << process.output();
  }
  EXPECT_FALSE(x_.find_by_role("main"));
}

TEST_F(DesktopApp, OverlayIsUndecoratedKeptAboveAndOutOfTheTaskbar) {
  launch();
  x_.request_close(main_);
  ASSERT_TRUE(overlay_shown_within(3s));
  EXPECT_FALSE(x_.has_frame(overlay_));
  auto state = x_.net_wm_state(overlay_);
  for (const char* expected : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    EXPECT_NE(std::find(state.begin(), state.end(), expected), state.end()) << expected;
  }
}

class CompositedDesktopApp : public DesktopApp {
 protected:
  CompositedDesktopApp() : DesktopApp({.compositor = true}) {}
};

TEST_F(CompositedDesktopApp, OverlayHasAnAlphaChannel) {
  launch();
  EXPECT_EQ(x_.depth(overlay_), 32);
  EXPECT_EQ(x_.depth(main_), 24);
}

enum class QuitBy { CtrlQ, Interrupt, Terminate };

class QuittingDesktopApp : public DesktopApp, public ::testing::WithParamInterface<QuitBy> {};

TEST_P(QuittingDesktopApp, EndsWithStatusZero) {
  launch();
  switch (GetParam()) {
    case QuitBy::CtrlQ:
      x_.activate(main_);
      std::this_thread::sleep_for(300ms);
      x_.type_ctrl_q();
      break;
    case QuitBy::Interrupt: app_->signal(SIGINT); break;
    case QuitBy::Terminate: app_->signal(SIGTERM); break;
  }
  EXPECT_EQ(app_->wait_exit(10s), 0) << app_->output();
  EXPECT_NE(app_->output().find("quitting"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachWay, QuittingDesktopApp,
                         ::testing::Values(QuitBy::CtrlQ, QuitBy::Interrupt, QuitBy::Terminate),
                         [](const auto& test_info) {
                           switch (test_info.param) {
                             case QuitBy::CtrlQ: return "CtrlQ";
                             case QuitBy::Interrupt: return "SIGINT";
                             case QuitBy::Terminate: return "SIGTERM";
                           }
                           return "";
                         });

// A quit signal during a recording. The first SIGINT/SIGTERM quits through
// the main thread, which finalises the recording. When the main thread is
// stuck (held still here), a second signal, or the deadline 10 s after the
// first, finalises it from the signal watch and ends the process. Either way
// the WAV file is complete and the meeting is not left 'recording'.
struct QuitSignalCase {
  const char* name;
  bool main_thread_stuck;
  bool second_signal;
  std::chrono::milliseconds earliest, latest;
  const char* logged;      // how the quit went
  const char* not_logged;  // the other way
};

constexpr const char* kQuitLine = "quitting";
constexpr const char* kForcedLine = "quit did not finish; finalising from the signal watch";

class QuitSignalDuringARecording : public DesktopApp, public ::testing::WithParamInterface<QuitSignalCase> {
 protected:
  std::filesystem::path recordings() const { return data_ / "app.corvane.desktop" / "recordings"; }

  // The recording in progress once its WAV file holds `bytes` of audio.
  std::optional<std::filesystem::path> wait_for_recording(std::uintmax_t bytes) const {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code failed;
      for (const auto& entry : std::filesystem::directory_iterator(recordings(), failed)) {
        auto size = entry.file_size(failed);
        if (entry.path().extension() == ".wav" && !failed && size >= 44 + bytes) return entry.path();
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // Every meeting as "status audio_path", read straight from the database
  // (opening the data folder in the app would first recover what it finds).
  std::vector<std::string> meeting_rows() const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    auto path = data_ / "app.corvane.desktop" / "corvane.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, "SELECT status || ' ' || coalesce(audio_path, '-') FROM meetings ORDER BY id", -1,
                         &statement, nullptr);
      while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
  }

  PulseServer pulse_;
};

TEST_P(QuitSignalDuringARecording, FinalisesTheRecordingAndEnds) {
  const auto& c = GetParam();
  app_ = start_process({"--new-recording"}, {{"PULSE_SERVER", pulse_.address()}});
  // A second of 16 kHz stereo 16-bit audio.
  auto recording = wait_for_recording(16000 * 2 * 2);
  ASSERT_TRUE(recording) << app_->output();

  std::optional<StuckThread> stuck;
  if (c.main_thread_stuck) stuck.emplace(app_->pid());
  auto signalled = std::chrono::steady_clock::now();
  app_->signal(SIGTERM);
  if (c.second_signal) {
    std::this_thread::sleep_for(300ms);
    app_->signal(SIGINT);
  }
  auto status = app_->wait_exit(70s);
  auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_EQ(status, 0) << app_->output();
  EXPECT_GE(took, c.earliest);
  EXPECT_LE(took, c.latest);
  EXPECT_NE(app_->output().find(c.logged), std::string::npos) << app_->output();
  EXPECT_EQ(app_->output().find(c.not_logged), std::string::npos) << app_->output();

  auto wav = testing::read_wav(*recording);
  ASSERT_TRUE(wav) << *recording;
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
  EXPECT_GE(wav->seconds(), 1.0);
  // Its transcription waits for the next start.
  EXPECT_EQ(meeting_rows(), std::vector<std::string>{"queued " + recording->string()});
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, QuitSignalDuringARecording,
    ::testing::Values(QuitSignalCase{"OneSignal", false, false, 0ms, 8s, kQuitLine, kForcedLine},
                      QuitSignalCase{"SecondSignalWhileStuck", true, true, 0ms, 5s, kForcedLine, kQuitLine},
                      // The deadline is 10 s; the margin is for a loaded machine.
                      QuitSignalCase{"DeadlineWhileStuck", true, false, 9s, 45s, kForcedLine, kQuitLine}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(DesktopApp, StartUpFailureEndsTheProcessWithItsMessage) {
  std::filesystem::create_directories(data_ / "app.corvane.desktop");
  std::ofstream(data_ / "app.corvane.desktop" / "recordings") << "a file where the folder belongs";
  auto app = start_process();
  auto status = app->wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(app->output().find("failed to create recordings directory"), std::string::npos) << app->output();
  EXPECT_FALSE(x_.find_by_role("main"));
}

}  // namespace
}  // namespace corvane
