// The audio I/O layer against a real PulseAudio server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/audio_io.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane::platform {
namespace {

using corvane::testing::PulseServer;
using corvane::testing::ScopedEnv;
using corvane::testing::TempDir;
using ::testing::ElementsAre;

// Device names in the order the host lists them, so ElementsAre checks the order as well as the
// membership.
std::vector<std::string> names(const std::vector<AudioDeviceInfo>& devices) {
  std::vector<std::string> out;
  for (const auto& device : devices) out.push_back(device.name);
  return out;
}

// Throws on failure, so a test without a server stops with the host's message instead of
// dereferencing an error.
std::shared_ptr<AudioHost> connect() {
  auto host = connect_default_audio_host();
  if (!host) throw std::runtime_error(host.error());
  return *host;
}

// Collects what a capture stream delivers, and its errors.
struct Recorder {
  // One mutex guards every field below, since the callbacks may run on a thread other than the
  // test's.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  std::vector<std::string> errors;
  // Set when a block's length is not a whole number of frames: with 2 channels, a 5-sample block
  // would split a frame.
  bool partial_frame = false;
  std::size_t channels = 1;

  CaptureDataCallback data() {
    return [this](std::span<const float> block) {
      std::lock_guard lock(mutex);
      if (block.size() % channels != 0) partial_frame = true;
      samples.insert(samples.end(), block.begin(), block.end());
      changed.notify_all();
    };
  }
  CaptureErrorCallback error() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex);
      errors.push_back(text);
      changed.notify_all();
    };
  }
  // Returns whether done(*this) became true within the timeout. The predicate is checked under the
  // lock before waiting and after each notify, so a change made before the call is not missed.
  template <class Predicate>
  bool wait(Predicate done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return done(*this); });
  }
};

// The default server is expected to hold a microphone source and the speakers and mic_feed sinks.
// The monitor sources of those sinks must not appear among the inputs.
TEST(PulseAudio, InputsAreSourcesThatAreNotMonitorsAndOutputsAreSinks) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  auto host = connect();
  EXPECT_EQ(host->name(), "pulse");
  EXPECT_THAT(names(*host->input_devices()), ElementsAre("microphone"));
  EXPECT_THAT(names(*host->output_devices()), ElementsAre("speakers", "mic_feed"));
  // Each query returns a result holding an optional device; the star unwraps only the result.
  auto input = *host->default_input_device();
  auto output = *host->default_output_device();
  ASSERT_TRUE(input && output);
  EXPECT_EQ(input->name, "microphone");
  EXPECT_EQ(input->description, "Microphone");
  EXPECT_EQ(output->name, "speakers");
  auto mic_config = *host->default_config(*input);
  auto speaker_config = *host->default_config(*output);
  EXPECT_EQ(mic_config.channels, 1);
  EXPECT_EQ(mic_config.sample_rate, 16000u);
  EXPECT_EQ(speaker_config.channels, 2);
  EXPECT_EQ(speaker_config.sample_rate, 48000u);
}

// The only source here is a sink's monitor, set as the default. It must be refused, leaving no
// default input and no inputs at all.
TEST(PulseAudio, AMonitorAsTheDefaultSourceIsNoMicrophone) {
  PulseServer server(
      "load-module module-native-protocol-unix auth-anonymous=1\n"
      "load-module module-null-sink sink_name=speakers\n"
      "set-default-source speakers.monitor\n");
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  auto host = connect();
  EXPECT_FALSE(*host->default_input_device());
  EXPECT_TRUE(host->input_devices()->empty());
}

TEST(PulseAudio, WithoutSinksThereIsNoDefaultOutput) {
  PulseServer server(
      "load-module module-native-protocol-unix auth-anonymous=1\n"
      "load-module module-null-source source_name=microphone\n");
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  auto host = connect();
  EXPECT_FALSE(*host->default_output_device());
  EXPECT_TRUE(host->output_devices()->empty());
  EXPECT_TRUE(*host->default_input_device());
}

// A socket path in an empty folder has no server behind it. The two-second limit checks that the
// failure is immediate rather than retried.
TEST(PulseAudio, WithoutAServerTheConnectionIsRefusedAtOnce) {
  TempDir dir;
  ScopedEnv env("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str());
  auto start = std::chrono::steady_clock::now();
  auto host = connect_default_audio_host();
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), "Failed to connect to PulseAudio: Connection refused");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PulseAudio, CapturingAnOutputRecordsWhatItPlaysInWholeFrames) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  TempDir dir;
  // The tone is written at 48 kHz with 1000 Hz for each of two channels, matching the stream's
  // format.
  corvane::testing::write_tone(dir / "tone.wav", 48000, {1000, 1000}, 1.0);
  auto host = connect();
  auto speakers = **host->default_output_device();
  Recorder recorder;
  recorder.channels = 2;
  // Capturing from an output device records what that sink plays. The stream asks for 2 channels
  // at 48000 Hz, like the speakers.
  auto stream = host->build_capture_stream(speakers, {2, 48000}, recorder.data(), recorder.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  // The tone plays once the stream delivers: a capture that starts late on
  // a busy machine would otherwise hear only the silence after it.
  ASSERT_TRUE(recorder.wait([](Recorder& r) { return !r.samples.empty(); }));
  corvane::testing::Playback(server, dir / "tone.wav", "speakers").wait();
  // 2 * 48000 samples is one second of interleaved stereo frames.
  ASSERT_TRUE(recorder.wait([](Recorder& r) { return r.samples.size() >= 2 * 48000; }));
  // The stream is released before the samples are read under the lock.
  stream->reset();
  std::lock_guard lock(recorder.mutex);
  EXPECT_FALSE(recorder.partial_frame);
  std::vector<float> left;
  // In interleaved frames the even indices are the left channel.
  for (std::size_t i = 0; i < recorder.samples.size(); i += 2) left.push_back(recorder.samples[i]);
  EXPECT_GT(corvane::testing::tone_amplitude(left, 1000, 48000), 0.2);
}

TEST(PulseAudio, AMonitorStreamFailsRatherThanMovingWhenItsSinkGoesAway) {
  PulseServer server;
  ScopedEnv env("PULSE_SERVER", server.address().c_str());
  std::string module = server.pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000"});
  // pactl prints the new module's index with trailing whitespace, which is trimmed so the index
  // can be passed to unload-module.
  module.erase(module.find_last_not_of(" \n") + 1);
  auto host = connect();
  Recorder recorder;
  recorder.channels = 2;
  auto stream = host->build_capture_stream({"headset", "Headset", DeviceDirection::Output}, {2, 48000}, recorder.data(),
                                           recorder.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  server.pactl({"unload-module", module});
  // Unloading the module removes the headset sink, and the stream must report an error for it.
  ASSERT_TRUE(recorder.wait([](Recorder& r) { return !r.errors.empty(); }));
  // What the microphone hears now must not reach this stream.
  std::size_t before;
  {
    std::lock_guard lock(recorder.mutex);
    before = recorder.samples.size();
  }
  TempDir dir;
  corvane::testing::write_tone(dir / "tone.wav", 16000, {440}, 0.5);
  // mic_feed reaches the microphone side. Had the stream moved to another source, the sample count
  // would rise past before.
  corvane::testing::Playback(server, dir / "tone.wav", "mic_feed").wait();
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.samples.size(), before);
}

}  // namespace
}  // namespace corvane::platform
