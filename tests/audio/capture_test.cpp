// start_capture against a real PulseAudio server of the test's own.
#include "audio/capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>

#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane::audio {
namespace {

using corvane::testing::Playback;
using corvane::testing::PulseServer;
using corvane::testing::read_wav;
using corvane::testing::ScopedEnv;
using corvane::testing::TempDir;
using corvane::testing::write_tone;

// Raises the stop flag and releases both streams before joining the writer, whose result is the
// test's verdict on the recording.
WriterResult stop(Capture& capture, const Flag& stop_flag) {
  stop_flag->store(true);
  capture.mic_stream.reset();
  capture.system_stream.reset();
  return capture.writer.join();
}

// The microphone is a two-channel remap of a null sink's monitor, and the tone is played into that
// sink. System audio is not requested, so there is neither a warning nor a system stream. The file
// is mono at 48 kHz with a peak near 0.25 and at least 1.4 of the 1.5 seconds played.
TEST(StartCapture, ATwoChannelMicrophoneIsRecordedAsTheAverageOfItsChannels) {
  PulseServer server(
      "load-module module-native-protocol-unix auth-anonymous=1\n"
      "load-module module-null-sink sink_name=mic_feed rate=48000 channels=2\n"
      "load-module module-remap-source source_name=microphone master=mic_feed.monitor channels=2\n"
      "set-default-source microphone\n");
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // 440 Hz at 0.5 on the left, silence on the right: the average is 0.25.
  write_tone(dir / "left.wav", 48000, {440, 0}, 1.5, 0.5);
  auto stop_flag = make_flag();
  // nullopt asks for the server's default source; the false turns system audio off, and the last
  // flag is a second, separate flag.
  auto capture = start_capture(std::nullopt, false, dir / "out.wav", stop_flag, make_flag());
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_FALSE(capture->system_warning);
  EXPECT_FALSE(capture->system_stream);
  Playback(server, dir / "left.wav", "mic_feed").wait();
  ASSERT_TRUE(stop(*capture, stop_flag));

  auto wav = read_wav(dir / "out.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->sample_rate, 48000u);
  auto mic = wav->channel(0);
  float peak = 0;
  for (float sample : mic) peak = std::max(peak, std::abs(sample));
  EXPECT_NEAR(peak, 0.25, 0.02);
  EXPECT_GE(wav->seconds(), 1.4);
}

TEST(StartCapture, AnUnknownMicrophoneIdFailsAndDoesNotFallBack) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // A named microphone that does not exist fails instead of falling back to the default, and no
  // output file is created.
  auto capture = start_capture("pulse:no-such-mic", true, dir / "out.wav", make_flag(), make_flag());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Mic device not found: pulse:no-such-mic");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST(StartCapture, AMonitorIdIsNotAMicrophone) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // An id naming a sink's monitor is refused as a microphone, with the same message as an unknown
  // id.
  auto capture = start_capture("pulse:speakers.monitor", false, dir / "out.wav", make_flag(), make_flag());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Mic device not found: pulse:speakers.monitor");
}

// A 16 kHz sine source is the only device, so asking for system audio yields a warning and no
// system stream while the mono recording still succeeds.
TEST(StartCapture, NoDefaultOutputIsAWarningNotAFailure) {
  PulseServer server(
      "load-module module-native-protocol-unix auth-anonymous=1\n"
      "load-module module-sine-source source_name=microphone rate=16000 frequency=440\n"
      "set-default-source microphone\n");
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  auto stop_flag = make_flag();
  auto capture = start_capture(std::nullopt, true, dir / "out.wav", stop_flag, make_flag());
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->system_warning, "No default output device available");
  EXPECT_FALSE(capture->system_stream);
  ASSERT_TRUE(stop(*capture, stop_flag));
  EXPECT_EQ(read_wav(dir / "out.wav")->channels, 1);
}

TEST(StartCapture, NoMicrophoneAtAll) {
  PulseServer server(
      "load-module module-native-protocol-unix auth-anonymous=1\n"
      "load-module module-null-sink sink_name=speakers\n");
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  auto capture = start_capture(std::nullopt, true, dir / "out.wav", make_flag(), make_flag());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "No default input device available");
}

TEST(StartCapture, AnUnwritableFileFailsWithTheEncodersText) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // The parent directory does not exist, so the encoder's own error text is passed on after the
  // prefix.
  auto capture = start_capture(std::nullopt, true, dir / "missing/out.wav", make_flag(), make_flag());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Failed to create WAV file: No such file or directory (os error 2)");
}

// A disk too full for even the header: the failed start leaves no empty file.
TEST(StartCapture, AWavFileThatCannotBeWrittenIsNotLeftBehind) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // File size is capped at 16 bytes, too few for a WAV header. SIGXFSZ is ignored so the failing
  // write returns an error instead of ending the process; limit and handler are restored before
  // any assertion, so a failure cannot leave them in place.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit tiny{16, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto capture = start_capture(std::nullopt, true, dir / "out.wav", make_flag(), make_flag());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Failed to create WAV file: File too large (os error 27)");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

}  // namespace
}  // namespace corvane::audio
