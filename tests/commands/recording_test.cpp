// The recording commands through corvane-console, as the page uses them,
// against a real PulseAudio server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "support/console_process.h"
#include "support/loopback_http_server.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleProcess;
using ::testing::HasSubstr;
using testing::Playback;
using testing::PulseServer;
using testing::read_wav;
using testing::TempDir;
using testing::tone_amplitude;
using testing::write_tone;

constexpr const char* kNoSinkScript =
    "load-module module-native-protocol-unix auth-anonymous=1\n"
    "load-module module-sine-source source_name=microphone rate=16000 frequency=440\n"
    "set-default-source microphone\n";

// A tone's amplitude in the middle one (the median) of a 16 kHz channel's
// quarter-second windows. A measure over the whole channel adds the windows
// up in phase, so the phase jump where a pause cut the tone, or the silence
// before a player starts, can cancel much of it however loud the tone is.
double typical_tone_amplitude(const std::vector<float>& samples, double frequency) {
  // 4000 samples at 16 kHz is a quarter second, so a channel of 3 s gives 12 windows; a trailing
  // part shorter than a window is left out.
  constexpr std::size_t kWindow = 4000;
  std::vector<double> amplitudes;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
    std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(start),
                              samples.begin() + static_cast<std::ptrdiff_t>(start + kWindow));
    amplitudes.push_back(tone_amplitude(window, frequency, 16000));
  }
  // A channel shorter than one window has no windows, and it reads as no tone at all.
  if (amplitudes.empty()) return 0;
  // For an even count this takes the upper of the two middle values: with 12 windows it is the one
  // at index 6 once sorted.
  auto middle = amplitudes.begin() + static_cast<std::ptrdiff_t>(amplitudes.size() / 2);
  // nth_element only partly sorts: the value at `middle` is the one a full sort would put there.
  // That is enough for a median, and the window order is lost.
  std::nth_element(amplitudes.begin(), middle, amplitudes.end());
  return *middle;
}

// Passed as HF_ENDPOINT so that a model download has nowhere to go and fails, instead of reaching
// a real host.
constexpr const char* kNoModelHost = "http://127.0.0.1:9";

// A stopped recording belongs to the transcription queue: waiting its turn,
// or already taken (and, with no model to be had, failed).
bool handed_to_transcription(const Json& status) {
  // Any of the three states counts. The transcription may or may not have picked the meeting up by
  // the time the status is read, so the exact one depends on timing.
  return status == "queued" || status == "transcribing" || status == "failed";
}

// Each test gets fresh data_ and audio_ folders. Tests that need their own data folder or
// PulseAudio script build them locally and override the environment that env() returns.
class RecordingCommands : public ::testing::Test {
 protected:
  // No Whisper model is to be had: the transcription that follows each
  // stop fails at once instead of reaching for the network.
  std::map<std::string, std::string> env(const std::string& pulse_server) const {
    // XDG_DATA_HOME points the console at data_, so its database and recordings land under the
    // fixture's temporary folder.
    return {{"XDG_DATA_HOME", data_.path().string()}, {"PULSE_SERVER", pulse_server}, {"HF_ENDPOINT", kNoModelHost}};
  }
  std::filesystem::path recordings() const { return data_ / "app.corvane.desktop/recordings"; }
  std::vector<std::string> recording_files() const {
    std::vector<std::string> names;
    // The console creates the folder only when it first records, so a console that never started
    // one leaves no folder; this returns an empty list then.
    if (!std::filesystem::exists(recordings())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(recordings())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Waits until the recording in progress (the one WAV in the recordings
  // folder; it gets its final name at the start) holds `seconds` of 16 kHz
  // 16-bit audio, however slowly this build captures; false on time-out.
  bool wait_until_recorded(double seconds, int channels = 2) const {
    // Two channels is the default because a normal recording puts the mic on the left and the
    // system audio on the right.
    return wait_until_recorded_in(recordings(), seconds, channels);
  }
  static bool wait_until_recorded_in(const std::filesystem::path& folder, double seconds, int channels) {
    // Gives up after 30 s, however slowly the capture runs.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // A 44-byte header plus 16000 frames a second of 2-byte samples per channel: 1.3 s in stereo
    // wants 44 + 1.3 × 64000 = 83244 bytes.
    auto wanted = static_cast<std::uintmax_t>(44 + seconds * 16000 * 2 * channels);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code failed;
      // The error_code overloads keep a folder that does not exist yet, or a file that vanishes,
      // from throwing; the loop simply tries again after the sleep.
      for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        auto size = entry.file_size(failed);
        // Any .wav file large enough counts. Callers rely on the folder holding just the recording
        // in progress.
        if (entry.path().extension() == ".wav" && !failed && size >= wanted) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static Json ok(const Json& reply) {
    // EXPECT rather than ASSERT lets the test go on and report later mismatches. The dump shows
    // the whole reply when `ok` is false.
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    // A reply without a result yields a null Json, which is what the commands with no result are
    // checked against.
    return reply.value("result", Json());
  }
  static std::string error(const Json& reply) {
    EXPECT_FALSE(reply["ok"].get<bool>()) << reply.dump();
    // Returns an empty string when there is no error text, so the caller's comparison fails
    // visibly.
    return reply.value("error", std::string());
  }

  TempDir data_;
  TempDir audio_;
};

TEST_F(RecordingCommands, RecordsMicLeftAndSystemAudioRightAndLeavesThePausedStretchOut) {
  // Each test starts its own PulseAudio server; the console reaches it through the PULSE_SERVER
  // address.
  PulseServer server;
  // Longer than the recording takes even in a slow (sanitizer) build.
  write_tone(audio_ / "mic.wav", 16000, {440}, 30.0);
  // The system tone is written at 48 kHz, unlike the 16 kHz mic, so the console has to resample
  // it; the log line checked at the end relies on this.
  write_tone(audio_ / "speakers.wav", 48000, {1000, 1000}, 30.0);
  ConsoleProcess console(env(server.address()));

  // Taken before the start command, so the elapsed time bounds the meeting's duration from above.
  auto starting = std::chrono::steady_clock::now();
  Json started = ok(console.call(1, "start_recording"));
  auto id = started["meeting"]["id"].get<std::int64_t>();
  EXPECT_EQ(started["meeting"]["status"], "recording");
  // The start reply carries no audio path yet; the path is filled in only once the recording
  // stops.
  EXPECT_TRUE(started["meeting"]["audio_path"].is_null());
  auto event = console.wait_for_event("recording-started");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["payload"], Json({{"meeting_id", id}}));

  Playback mic(server, audio_ / "mic.wav", "mic_feed");
  Playback speakers(server, audio_ / "speakers.wav", "speakers");
  // The players need a moment to reach the file. The size check after the sleep makes sure 1.3 s
  // are really on disk before pausing.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(wait_until_recorded(1.3));
  EXPECT_EQ(ok(console.call(2, "get_recording_status"))["is_paused"], false);
  EXPECT_TRUE(ok(console.call(3, "pause_recording")).is_null());
  event = console.wait_for_event("recording-paused");
  ASSERT_TRUE(event);
  EXPECT_TRUE((*event)["payload"].is_null());
  Json status = ok(console.call(4, "get_recording_status"));
  EXPECT_EQ(status["meeting_id"], id);
  EXPECT_EQ(status["is_paused"], true);
  // 2.5 s of pause that must not reach the file.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(ok(console.call(5, "resume_recording")).is_null());
  ASSERT_TRUE(console.wait_for_event("recording-resumed"));
  std::this_thread::sleep_for(1500ms);
  // 1.3 s before the pause plus about 1.3 s after it; 2.6 s of audio in total before the stop.
  ASSERT_TRUE(wait_until_recorded(2.6));

  Json meeting = ok(console.call(6, "stop_recording"));
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - starting).count();
  ASSERT_TRUE(console.wait_for_event("recording-stopped"));
  EXPECT_EQ(meeting["id"], id);
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  auto file = recordings() / (std::to_string(id) + ".wav");
  EXPECT_EQ(meeting["audio_path"], file.string());
  auto duration = meeting["duration_seconds"].get<std::int64_t>();
  // The duration counts wall time including the pause: 1.5 + 2.5 + 1.5 s of sleep alone exceeds 5.
  EXPECT_GE(duration, 5);
  // One second of slack above the measured time allows for rounding.
  EXPECT_LE(static_cast<double>(duration), took + 1);

  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sample_rate, 16000u);
  // In a 44-byte header the RIFF size covers everything after its own 8 bytes, which is data + 36.
  // A header that was never rewritten would fail this.
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
  // About three seconds were recorded; the paused 2.5 s are not in the file.
  EXPECT_GT(wav->seconds(), 2.3);
  // With a duration of 6 s, the file must hold under 4.5 s. The 2.5 s pause accounts for most of
  // the gap.
  EXPECT_LT(wav->seconds(), static_cast<double>(duration) - 1.5);

  auto left = wav->channel(0);
  auto right = wav->channel(1);
  // The median of the windows is used for the tones that must be there; the whole-channel measure
  // is used below only to show the other tone is absent.
  EXPECT_GT(typical_tone_amplitude(left, 440), 0.25);
  EXPECT_LT(tone_amplitude(left, 1000, 16000), 0.02);
  EXPECT_GT(typical_tone_amplitude(right, 1000), 0.25);
  EXPECT_LT(tone_amplitude(right, 440, 16000), 0.02);
  // Only the final file is left in the folder, with no temporary or extra files beside it.
  EXPECT_THAT(recording_files(), ::testing::ElementsAre(file.filename().string()));

  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
  std::string log = console.stderr_text();
  // The ratio is 16000 / 48000, printed to four places.
  EXPECT_THAT(log, HasSubstr("Sample rate mismatch: mic=16000Hz, system=48000Hz, resampling system audio "
                             "(ratio=0.3333)"));
  // The capture must have run without a stream error, even though it went through a pause and a
  // resume.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Audio input stream error")));
}

// A full disk, made real by a cap on the size of the console's files: the
// recording ends at once, as a stop would end it, and says why.
TEST_F(RecordingCommands, AWriteFailureEndsTheRecordingWithWhatWasWritten) {
  PulseServer server;
  // 16 kHz stereo of 16-bit samples fills the 256 KiB in about 4 s; the
  // database and its WAL stay below it.
  constexpr std::uint64_t kFileSizeLimit = 256 * 1024;
  // The second argument caps the console's file sizes, so a write beyond 256 KiB fails inside the
  // process.
  ConsoleProcess console(env(server.address()), kFileSizeLimit);
  auto id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
  auto started_at = std::chrono::steady_clock::now();

  // No stop is sent: the stopped event must come from the failed write alone.
  auto stopped = console.wait_for_event("recording-stopped", 20s);
  ASSERT_TRUE(stopped) << console.stderr_text();
  EXPECT_EQ((*stopped)["payload"], Json({{"meeting_id", id}}));
  // The error event follows the stop event and carries the OS error text of the failed write.
  auto failed = console.wait_for_event("recording-error", 5s);
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["payload"]["meeting_id"], id);
  EXPECT_EQ(
      (*failed)["payload"]["message"],
      "Recording stopped: the audio file could not be written: Failed to write sample: File too large (os error 27)");
  // Ended when the write failed, not at some later check.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, 8s);

  // After the automatic stop no session is left, so the status is null and a later stop is
  // refused.
  EXPECT_TRUE(ok(console.call(2, "get_recording_status")).is_null());
  Json meeting = ok(console.call(3, "get_meeting", {{"id", id}}));
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  auto file = recordings() / (std::to_string(id) + ".wav");
  EXPECT_EQ(meeting["audio_path"], file.string());
  EXPECT_GE(meeting["duration_seconds"].get<std::int64_t>(), 3);
  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
  EXPECT_GT(wav->seconds(), 3.0);
  // The finished header must still fit under the cap, so the file ends at the last whole write
  // that succeeded.
  EXPECT_LE(wav->file_size, kFileSizeLimit);
  EXPECT_EQ(error(console.call(4, "stop_recording")), "Audio error: Not recording");

  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST_F(RecordingCommands, RefusesWhatDoesNotFitTheSessionState) {
  PulseServer server;
  ConsoleProcess console(env(server.address()));
  // Before any start the status is null, and each of stop, pause and resume is refused with the
  // same message.
  EXPECT_TRUE(ok(console.call(1, "get_recording_status")).is_null());
  for (const char* command : {"stop_recording", "pause_recording", "resume_recording"}) {
    EXPECT_EQ(error(console.call(2, command)), "Audio error: Not recording") << command;
  }

  // An unknown device is refused before a meeting row or a file is created, as the two checks that
  // follow show.
  EXPECT_EQ(error(console.call(3, "start_recording", {{"micDeviceId", "pulse:nope"}})),
            "Audio error: Mic device not found: pulse:nope");
  EXPECT_EQ(ok(console.call(4, "list_meetings")), Json::array());
  EXPECT_TRUE(recording_files().empty());

  Json started =
      ok(console.call(5, "start_recording", {{"micDeviceId", "pulse:microphone"}, {"captureSystemAudio", nullptr}}));
  EXPECT_EQ(error(console.call(6, "start_recording")), "Audio error: Already recording");
  EXPECT_EQ(ok(console.call(7, "get_recording_status"))["meeting_id"], started["meeting"]["id"]);
  // A stop ends the session, so a second stop is refused and exactly one meeting is listed.
  EXPECT_TRUE(handed_to_transcription(ok(console.call(8, "stop_recording"))["status"]));
  EXPECT_EQ(error(console.call(9, "stop_recording")), "Audio error: Not recording");
  EXPECT_EQ(ok(console.call(10, "list_meetings")).size(), 1u);
}

TEST_F(RecordingCommands, OverlappingStartsRecordOnlyOnce) {
  PulseServer server;
  ConsoleProcess console(env(server.address()));
  // Both requests are in before either start has finished setting up.
  console.send(R"({"id":1,"cmd":"start_recording","args":{}})");
  console.send(R"({"id":2,"cmd":"start_recording","args":{}})");
  std::map<int, Json> replies;
  // Events can come between the replies. Only messages with an id are collected, keyed by that id,
  // until both are in.
  while (replies.size() < 2) {
    auto message = console.next_message(30s);
    ASSERT_TRUE(message) << console.stderr_text();
    if (message->contains("id")) replies[(*message)["id"].get<int>()] = *message;
  }
  std::vector<Json> started;
  std::vector<std::string> refused;
  for (const auto& [id, reply] : replies) {
    if (reply["ok"].get<bool>())
      started.push_back(reply["result"]["meeting"]);
    else
      refused.push_back(reply["error"].get<std::string>());
  }
  // Exactly one start wins; the other is refused with the same message as a start during a running
  // recording.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_THAT(refused, ::testing::ElementsAre("Audio error: Already recording"));

  // Half a second of audio, so the recording has some data before it is stopped.
  std::this_thread::sleep_for(500ms);
  Json meeting = ok(console.call(3, "stop_recording"));
  EXPECT_EQ(meeting["id"], started[0]["id"]);
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  EXPECT_EQ(ok(console.call(4, "list_meetings")).size(), 1u);
  auto file = recordings() / (std::to_string(meeting["id"].get<std::int64_t>()) + ".wav");
  // The refused start must not have left a second file or meeting behind.
  EXPECT_THAT(recording_files(), ::testing::ElementsAre(file.filename().string()));
  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
}

// A quit waits for replies still owed, but not for ever: with a command
// pinned on a server that never answers, a second SIGTERM, or the deadline
// after the first, still finalises the recording and ends the console.
TEST_F(RecordingCommands, QuitSignalsFinaliseTheRecordingWhileACommandIsPinned) {
  struct Case {
    const char* name;
    bool second_signal;
    // The range the time from the first SIGTERM to exit must fall in; the deadline case must take
    // at least 9 s.
    std::chrono::milliseconds earliest, latest;
  };
  const Case cases[] = {
      {"second SIGTERM", true, 0ms, 5s},
      // Waiting for the pinned download would take its full minute.
      {"deadline after one SIGTERM", false, 9s, 45s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    PulseServer server;
    testing::LoopbackHttpServer model_host;
    // The canned response on the model path keeps the download request pending, so download_model
    // is still waiting on it when the signals come.
    model_host.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", testing::CannedResponse::silent());
    auto environment = env(server.address());
    // Each case gets its own data folder, so its meeting count and recordings start empty.
    environment["XDG_DATA_HOME"] = data.path().string();
    environment["HF_ENDPOINT"] = model_host.base_url();
    ConsoleProcess console(environment);

    Json started = ok(console.call(1, "start_recording", {{"captureSystemAudio", false}}));
    auto id = started["meeting"]["id"].get<std::int64_t>();
    // One channel, since system audio capture was turned off at start.
    ASSERT_TRUE(wait_until_recorded_in(data / "app.corvane.desktop/recordings", 1.0, 1));
    console.send(R"({"id":2,"cmd":"download_model","args":{"modelKey":"tiny"}})");
    // Waits up to 500 × 10 ms = 5 s for the download request to reach the model host.
    for (int i = 0; i < 500 && model_host.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(model_host.requests().size(), 1u);

    auto signalled = std::chrono::steady_clock::now();
    console.signal(SIGTERM);
    if (c.second_signal) {
      // The pause lets the first signal begin the quit before the second one arrives.
      std::this_thread::sleep_for(300ms);
      console.signal(SIGTERM);
    }
    // 70 s is longer than the pinned download could keep the console waiting.
    EXPECT_EQ(console.wait_exit(70s), 0) << console.stderr_text();
    auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_GE(took, c.earliest);
    EXPECT_LE(took, c.latest);

    auto file = data / "app.corvane.desktop/recordings" / (std::to_string(id) + ".wav");
    auto wav = read_wav(file);
    ASSERT_TRUE(wav) << file;
    // Both size fields were rewritten even though the console ended by signal, so the recording
    // was finalised.
    EXPECT_EQ(wav->riff_size, wav->data_size + 36);
    EXPECT_EQ(wav->file_size, wav->data_size + 44u);
    EXPECT_GT(wav->seconds(), 0.8);

    // A second console on the same data folder must find the meeting already handed over, with its
    // audio path set.
    ConsoleProcess again(environment);
    Json meetings = ok(again.call(1, "list_meetings"));
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_TRUE(handed_to_transcription(meetings[0]["status"])) << meetings[0];
    EXPECT_EQ(meetings[0]["audio_path"], file.string());
  }
}

TEST_F(RecordingCommands, WithoutAnOutputDeviceSystemAudioFailsAndLeavesNothingBehind) {
  // This script loads no sink, so there is no default output for the system audio capture to use.
  PulseServer server(kNoSinkScript);
  ConsoleProcess console(env(server.address()));
  EXPECT_EQ(error(console.call(1, "start_recording")),
            "Audio error: System audio capture unavailable: No default output device available. Check that "
            "PulseAudio or PipeWire is running and an output device is available.");
  // The refused start leaves no file, no meeting and no session.
  EXPECT_TRUE(recording_files().empty());
  EXPECT_EQ(ok(console.call(2, "list_meetings")), Json::array());
  EXPECT_TRUE(ok(console.call(3, "get_recording_status")).is_null());

  Json permissions = ok(console.call(4, "check_audio_permissions"));
  // The microphone is usable while the system audio is not; the error text is the same cause the
  // start reported.
  EXPECT_EQ(permissions,
            Json({{"microphone", true}, {"system_audio", false}, {"error", "No default output device available"}}));
  EXPECT_TRUE(recording_files().empty());

  // The microphone alone still records, as a mono file at its own rate.
  Json started = ok(console.call(5, "start_recording", {{"captureSystemAudio", false}}));
  // A mono file grows by 32000 bytes a second, so channels is 1 here.
  ASSERT_TRUE(wait_until_recorded(1.0, 1));
  Json meeting = ok(console.call(6, "stop_recording"));
  auto wav = read_wav(meeting["audio_path"].get<std::string>());
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->sample_rate, 16000u);
  EXPECT_GT(wav->seconds(), 0.8);
  EXPECT_GT(tone_amplitude(wav->channel(0), 440, 16000), 0.05);
}

TEST_F(RecordingCommands, ListsDevicesWithPulseIdsAndChecksAccessWithoutLeavingATrialFile) {
  PulseServer server;
  ConsoleProcess console(env(server.address()));
  // Every source and sink of the default script is listed with a pulse: prefix. The mic_feed sink
  // appears as an output that is not the default.
  EXPECT_EQ(ok(console.call(1, "list_audio_devices")), Json::parse(R"([
              {"id": "pulse:microphone", "name": "Microphone", "is_default": true, "device_type": "input"},
              {"id": "pulse:speakers", "name": "Speakers", "is_default": true, "device_type": "output"},
              {"id": "pulse:mic_feed", "name": "Microphone-feed", "is_default": false, "device_type": "output"}
            ])"));
  // The check runs twice, and each run must leave the recordings folder without files.
  for (int id : {2, 3}) {
    EXPECT_EQ(ok(console.call(id, "check_audio_permissions")),
              Json({{"microphone", true}, {"system_audio", true}, {"error", nullptr}}));
    EXPECT_TRUE(recording_files().empty());
  }
}

// The setup's "say something" check: the meters hear the microphone while
// it lasts, and afterwards there is neither a file nor a meeting.
TEST_F(RecordingCommands, TheSoundCheckMovesTheMetersAndLeavesNoRecording) {
  PulseServer server;
  write_tone(audio_ / "mic.wav", 16000, {440}, 8.0);
  ConsoleProcess console(env(server.address()));
  Playback mic(server, audio_ / "mic.wav", "mic_feed");
  EXPECT_EQ(ok(console.call(1, "check_sound")),
            Json({{"microphone", true}, {"system_audio", true}, {"error", nullptr}}));
  double loudest = 0;
  // A 0 ms wait drains the events already received. It keeps the loudest mic level reported during
  // the check.
  while (auto levels = console.wait_for_event("audio-levels", 0ms)) {
    loudest = std::max(loudest, (*levels)["payload"]["mic"].get<double>());
  }
  EXPECT_GT(loudest, 0.2);
  EXPECT_TRUE(recording_files().empty());
  EXPECT_EQ(ok(console.call(2, "list_meetings")), Json::array());
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST_F(RecordingCommands, WithoutAnAudioServerNothingCanBeCaptured) {
  // No server listens on this socket path, so every connection is refused.
  ConsoleProcess console(env("unix:" + (audio_ / "no-server").string()));
  Json permissions = ok(console.call(1, "check_audio_permissions"));
  EXPECT_EQ(permissions["microphone"], false);
  EXPECT_EQ(permissions["system_audio"], false);
  EXPECT_EQ(permissions["error"], "Failed to connect to PulseAudio: Connection refused");
  EXPECT_TRUE(recording_files().empty());
  EXPECT_EQ(error(console.call(2, "list_audio_devices")),
            "Audio error: Failed to enumerate input devices: Failed to connect to PulseAudio: Connection refused");
  EXPECT_EQ(error(console.call(3, "start_recording")),
            "Audio error: Failed to connect to PulseAudio: Connection refused");
}

TEST_F(RecordingCommands, QuittingCompletesThePausedRecording) {
  PulseServer server;
  std::int64_t id = 0;
  {
    ConsoleProcess console(env(server.address()));
    id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
    // Then the recording is paused for a second, and the console is made to quit by closing its
    // input.
    ASSERT_TRUE(wait_until_recorded(1.0));
    ok(console.call(2, "pause_recording"));
    std::this_thread::sleep_for(1000ms);
    console.close_input();
    ASSERT_EQ(console.wait_exit(), 0);
  }
  ConsoleProcess console(env(server.address()));
  Json meeting = ok(console.call(1, "get_meeting", {{"id", id}}));
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  // The duration counts the paused second, while the file holds only the time before the pause,
  // between 0.8 and 2.0 s.
  EXPECT_GE(meeting["duration_seconds"].get<std::int64_t>(), 2);
  auto wav = read_wav(meeting["audio_path"].get<std::string>());
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_GT(wav->seconds(), 0.8);
  EXPECT_LT(wav->seconds(), 2.0);
}

TEST_F(RecordingCommands, ARecordingCutShortBySigkillIsRecoveredAtTheNextStart) {
  PulseServer server;
  write_tone(audio_ / "mic.wav", 16000, {440}, 4.0);
  std::int64_t id = 0;
  std::filesystem::path file;
  {
    ConsoleProcess console(env(server.address()));
    id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
    Playback mic(server, audio_ / "mic.wav", "mic_feed");
    // Waits for 2 s of stereo audio before the kill.
    ASSERT_TRUE(wait_until_recorded(2.0));
    console.signal(SIGKILL);
    console.wait_exit();
    file = recordings() / (std::to_string(id) + ".wav");
    auto wav = read_wav(file);
    ASSERT_TRUE(wav);
    // A kill leaves the header as it was written at start, with a zero data size, though the file
    // holds more than a second of stereo data (64000 bytes).
    EXPECT_EQ(wav->data_size, 0u);
    EXPECT_GT(wav->file_size, 44u + 64000u);
  }
  // A new console on the same data repairs the header and hands the meeting over, logging
  // "recovered meeting" with its id.
  ConsoleProcess console(env(server.address()));
  Json meeting = ok(console.call(1, "get_meeting", {{"id", id}}));
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  EXPECT_EQ(meeting["audio_path"], file.string());
  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  // The recovered data size is a whole number of 4-byte stereo frames.
  EXPECT_EQ(wav->data_size % 4, 0u);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
  // The duration is the recovered data size divided by 64000 bytes a second, rounded down by
  // integer division.
  EXPECT_EQ(meeting["duration_seconds"], wav->data_size / 64000);
  EXPECT_GE(meeting["duration_seconds"].get<std::int64_t>(), 1);
  // The last second: on a busy machine the player may start a moment after
  // the recording, which then begins with silence.
  const auto microphone = wav->channel(0);
  ASSERT_GE(microphone.size(), 16000u);
  // The last 16000 samples are the last second of the left channel.
  EXPECT_GT(tone_amplitude(std::vector<float>(microphone.end() - 16000, microphone.end()), 440, 16000), 0.2);
  console.close_input();
  console.wait_exit();
  EXPECT_THAT(console.stderr_text(), HasSubstr("recovered meeting " + std::to_string(id)));
}

TEST_F(RecordingCommands, SettingsShortcutsStartTheSoundSettings) {
  TempDir bin;
  auto marker = bin / "opened";
  std::ofstream(bin / "pavucontrol") << "#!/bin/sh\necho \"$@\" > '" << marker.string() << "'\n";
  // owner_all includes owner execute, which the script needs to be run.
  std::filesystem::permissions(bin / "pavucontrol", std::filesystem::perms::owner_all);
  {
    auto with_path = env("");
    with_path["PATH"] = bin.path().string();
    ConsoleProcess console(with_path);
    for (const char* command : {"open_microphone_permission_settings", "open_audio_permission_settings"}) {
      std::filesystem::remove(marker);
      EXPECT_TRUE(ok(console.call(1, command)).is_null());
      // Polls up to 100 × 50 ms = 5 s for the launched program to write the marker.
      for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(std::filesystem::exists(marker)) << command;
    }
  }
  auto without = env("");
  // A PATH folder that does not exist, so no pavucontrol can be found, and the command reports an
  // error.
  without["PATH"] = (bin / "empty").string();
  ConsoleProcess console(without);
  EXPECT_THAT(error(console.call(1, "open_audio_permission_settings")),
              ::testing::StartsWith("Failed to open System Settings: "));
}

// Unplugging a headset removes its source; the stream on it dies and must
// take neither the recording nor the computer's audio with it.
TEST_F(RecordingCommands, AMicrophoneThatGoesAwayLeavesTheComputersAudioRecording) {
  PulseServer server;
  ConsoleProcess console(env(server.address()));
  auto id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_until_recorded(1.0));
  // Unloading the remap module removes the microphone source under the running stream.
  server.pactl({"unload-module", "module-remap-source"});

  auto warning = console.wait_for_event("recording-warning", 10s);
  ASSERT_TRUE(warning) << console.stderr_text();
  EXPECT_EQ((*warning)["payload"],
            Json({{"meeting_id", id}, {"message", "Microphone disconnected — recording the computer's audio only"}}));
  auto file = recordings() / (std::to_string(id) + ".wav");
  auto size_when_lost = std::filesystem::file_size(file);
  // size_when_lost − 44 bytes at 64000 bytes a second is the length already recorded. Three more
  // seconds must arrive, so the file keeps growing without the microphone.
  EXPECT_TRUE(wait_until_recorded(static_cast<double>(size_when_lost - 44) / (16000 * 4) + 3.0))
      << "the file stopped growing with the microphone";

  Json stopped = ok(console.call(2, "stop_recording"));
  // Here "complete" is accepted as well as the transcription states.
  EXPECT_TRUE(handed_to_transcription(stopped["status"]) || stopped["status"] == "complete") << stopped;
  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_GT(wav->seconds(), 4.0);
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

// The settings may name the output whose sound is the others' side; a
// named output that is gone gives way to the default without an error.
TEST_F(RecordingCommands, TheSystemAudioComesFromTheOutputTheSettingsChoose) {
  struct Case {
    const char* chosen;
    const char* played_into;
  };
  const Case cases[] = {
      {"pulse:headphones", "headphones"},
      {"pulse:unplugged", "speakers"},
  };
  write_tone(audio_ / "system.wav", 48000, {1000, 1000}, 4.0);
  for (const auto& [chosen, played_into] : cases) {
    SCOPED_TRACE(chosen);
    TempDir data;
    // Adds a headphones sink beside the default script's outputs, so the setting has a second
    // output to choose.
    PulseServer server(testing::default_pulse_script() +
                       "load-module module-null-sink sink_name=headphones rate=48000 channels=2\n");
    auto environment = env(server.address());
    environment["XDG_DATA_HOME"] = data.path().string();
    ConsoleProcess console(environment);
    // The setting is stored before the start, so the start picks the chosen output.
    // "pulse:unplugged" names no sink and must fall back to the default speakers.
    ok(console.call(1, "set_setting", {{"key", "system_audio_device_id"}, {"value", chosen}}));
    Playback output(server, audio_ / "system.wav", played_into);
    auto id = ok(console.call(2, "start_recording"))["meeting"]["id"].get<std::int64_t>();
    auto folder = data / "app.corvane.desktop/recordings";
    ASSERT_TRUE(wait_until_recorded_in(folder, 2.0, 2));
    ok(console.call(3, "stop_recording"));
    auto wav = read_wav(folder / (std::to_string(id) + ".wav"));
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->channels, 2);
    // The tone played into the chosen or fallback output must reach the right channel.
    EXPECT_GT(typical_tone_amplitude(wav->channel(1), 1000), 0.25);
    console.close_input();
    EXPECT_EQ(console.wait_exit(), 0);
  }
}

// A headset plugged back in: the pause and resume the warning suggests open
// the microphone again, and what it hears reaches the left channel; while it
// is still missing, the resume says so again.
TEST_F(RecordingCommands, AMicrophoneThatComesBackIsRecordedAgainAfterPauseAndResume) {
  PulseServer server;
  write_tone(audio_ / "mic.wav", 16000, {440}, 8.0);
  ConsoleProcess console(env(server.address()));
  auto id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
  auto file = recordings() / (std::to_string(id) + ".wav");
  ASSERT_TRUE(wait_until_recorded(1.0));
  server.pactl({"unload-module", "module-remap-source"});
  ASSERT_TRUE(console.wait_for_event("recording-warning", 10s)) << console.stderr_text();

  ok(console.call(2, "pause_recording"));
  ok(console.call(3, "resume_recording"));
  // A resume while the microphone is still missing sends the warning again.
  auto again = console.wait_for_event("recording-warning", 5s);
  ASSERT_TRUE(again) << "a resume without the microphone must warn again";
  EXPECT_EQ((*again)["payload"]["message"], "Microphone disconnected — recording the computer's audio only");

  ok(console.call(4, "pause_recording"));
  // Puts the microphone source back the way the default script loads it, on the monitor of
  // mic_feed, and makes it the default again.
  server.pactl({"load-module", "module-remap-source", "source_name=microphone", "master=mic_feed.monitor"});
  server.pactl({"set-default-source", "microphone"});
  Playback mic(server, audio_ / "mic.wav", "mic_feed");
  // Bytes after the header divided by 4 bytes per stereo frame: frames recorded before the resume,
  // which also index the left channel.
  auto frames_before_resume = (std::filesystem::file_size(file) - 44) / 4;
  ok(console.call(5, "resume_recording"));
  ASSERT_TRUE(wait_until_recorded(static_cast<double>(frames_before_resume) / 16000 + 3.0));
  ok(console.call(6, "stop_recording"));
  // With the microphone present, no further warning may come after the resume.
  EXPECT_FALSE(console.wait_for_event("recording-warning", 500ms)) << "the microphone is back";

  auto wav = read_wav(file);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->channels, 2);
  auto left = wav->channel(0);
  ASSERT_GT(left.size(), frames_before_resume);
  // Only audio after the resume must carry the 440 Hz tone, so the earlier frames are cut off.
  std::vector<float> after_resume(left.begin() + static_cast<std::ptrdiff_t>(frames_before_resume), left.end());
  EXPECT_GT(typical_tone_amplitude(after_resume, 440), 0.2);
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

// Another user of the machine may traverse home folders: nothing Corvane
// writes may be readable through them, and a folder an older version left
// open is closed at start-up.
TEST_F(RecordingCommands, TheDataFolderAndEverythingInItArePrivate) {
  using std::filesystem::perms;
  auto folder = data_ / "app.corvane.desktop";
  std::filesystem::create_directories(folder / "recordings");
  std::ofstream(folder / "recordings" / "7.wav") << "an old recording";
  // Opens the folders and the old file to group and others, as an older version might have left
  // them, before the console starts.
  for (const auto& opened : {folder, folder / "recordings"}) {
    std::filesystem::permissions(
        opened, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
  }
  std::filesystem::permissions(folder / "recordings" / "7.wav",
                               perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);

  PulseServer server;
  ConsoleProcess console(env(server.address()));
  auto id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();
  ASSERT_TRUE(wait_until_recorded(0.5));
  ok(console.call(2, "stop_recording"));

  // status() follows symlinks and returns the permission bits alone for comparison.
  auto mode = [](const std::filesystem::path& path) { return std::filesystem::status(path).permissions(); };
  const std::pair<std::filesystem::path, perms> expected[] = {
      {folder, perms::owner_all},
      {folder / "recordings", perms::owner_all},
      {folder / "recordings" / "7.wav", perms::owner_read | perms::owner_write},
      {folder / "recordings" / (std::to_string(id) + ".wav"), perms::owner_read | perms::owner_write},
      {folder / "corvane.db", perms::owner_read | perms::owner_write},
      {folder / "corvane.db-wal", perms::owner_read | perms::owner_write},
      {folder / "corvane.db-shm", perms::owner_read | perms::owner_write},
  };
  for (const auto& [path, wanted] : expected) {
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(mode(path), wanted) << path;
  }
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

// A small tmpfs of the test's own, mounted while the object lives.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    // mount returns 0 on success; without the needed privilege it fails, and mounted_ stays false.
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH unmounts even if something still has files open there. The TempDir member is
    // destroyed after this body, once the mount is gone.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// The database shares the recording's disk: the recording warns early and
// ends while the database can still note its end, and a disk without even
// that room refuses to start one.
TEST_F(RecordingCommands, AFillingDiskWarnsThenStopsWhileTheMeetingCanStillBeCompleted) {
  // A 5 MiB tmpfs holds about 80 s of stereo audio at 64000 bytes a second, small enough to
  // trigger the disk warning at once.
  SmallDisk disk("5m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  PulseServer server;
  auto environment = env(server.address());
  environment["XDG_DATA_HOME"] = disk.path().string();
  ConsoleProcess console(environment);
  auto id = ok(console.call(1, "start_recording"))["meeting"]["id"].get<std::int64_t>();

  // The warning comes within 5 s of the start, well before the disk is full.
  auto warning = console.wait_for_event("recording-warning", 5s);
  ASSERT_TRUE(warning) << console.stderr_text();
  EXPECT_EQ((*warning)["payload"],
            Json({{"meeting_id", id}, {"message", "Disk almost full — less than an hour of recording still fits"}}));
  // The recording stops by itself while room remains, so the meeting row can still be updated
  // afterwards.
  auto stopped = console.wait_for_event("recording-stopped", 30s);
  ASSERT_TRUE(stopped) << console.stderr_text();
  auto failed = console.wait_for_event("recording-error", 5s);
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["payload"]["message"],
            "Recording stopped: the disk is almost full. What was recorded so far is kept.");

  Json meeting = ok(console.call(2, "get_meeting", {{"id", id}}));
  EXPECT_TRUE(handed_to_transcription(meeting["status"])) << meeting;
  auto wav = read_wav(disk.path() / "app.corvane.desktop/recordings" / (std::to_string(id) + ".wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->file_size, wav->data_size + 44u);
  EXPECT_GT(wav->seconds(), 1.0);

  // With the disk now nearly full, a new start is refused before it begins.
  EXPECT_THAT(error(console.call(3, "start_recording")), HasSubstr("Not enough free disk space to record"));
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane
