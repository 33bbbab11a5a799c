/*
 * Runs transcribe end to end with a small model of random weights, written once per suite into a
 * temporary directory and shared by every test. The tests cover a model path refused before any
 * loading, load failures whose message carries the library's own reason, and a one-channel run
 * giving numbered speakers. They also check that a two-channel timeline of microphone voice labels
 * every segment "You", and that silent or empty audio gives a result rather than an error.
 */
#include "transcribe/whisper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"

namespace corvane::transcribe {
namespace {

using testing::TempDir;

// Gives a placeholder on success so failure messages never read the error of a successful result.
std::string error_of(const Result<std::vector<Segment>>& result) {
  return result ? std::string("(no error)") : result.error().display();
}

// A few seconds of a voice-like tone that comes and goes, over a little noise.
std::vector<float> test_audio(double seconds) {
  // The fixed seed keeps the noise, and so the model's output, the same on every run.
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> samples(static_cast<std::size_t>(16000 * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double t = static_cast<double>(i) / 16000.0;
    // The 220 Hz tone plays for the first 0.6 s of each second, so the detector hears voice come
    // and go; the noise has a standard deviation of 0.02.
    double on = std::fmod(t, 1.0) < 0.6 ? 1.0 : 0.0;
    samples[i] = static_cast<float>(on * 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + noise(random));
  }
  return samples;
}

class Whisper : public ::testing::Test {
 protected:
  // The model is built once per suite and released in TearDownTestSuite, which also resets the
  // pointer.
  static void SetUpTestSuite() {
    model_dir_ = new TempDir;
    testing::write_tiny_whisper_model(*model_dir_ / "ggml-tiny-random.bin");
  }
  static void TearDownTestSuite() {
    delete model_dir_;
    model_dir_ = nullptr;
  }
  static std::string model_path() { return (*model_dir_ / "ggml-tiny-random.bin").string(); }

  static TempDir* model_dir_;
};

TempDir* Whisper::model_dir_ = nullptr;

TEST_F(Whisper, ModelPathThatIsNotUtf8IsRefusedBeforeLoading) {
  // The path is rejected with a fixed message before the model is opened.
  auto result = transcribe("/tmp/model-\xFF\xFE.bin", test_audio(1), std::nullopt, nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Invalid model path");
}

TEST_F(Whisper, FilesThatAreNotModelsFailToLoadWithTheLibrarysReason) {
  TempDir dir;
  std::ofstream(dir / "notes.bin") << "these are not the weights you are looking for";
  testing::write_wav16(dir / "audio.wav", 16000, 1, std::vector<std::int16_t>(1600, 0));
  struct Case {
    std::string path;
    std::string reason_part;
  };
  // A text file, a WAV file and an absent path each fail to load; only the fixed prefix and a part
  // of the library's reason are checked.
  const Case cases[] = {
      {(dir / "notes.bin").string(), "bad magic"},
      {(dir / "audio.wav").string(), "bad magic"},
      {(dir / "missing.bin").string(), "failed to open"},
  };
  for (const auto& c : cases) {
    auto result = transcribe(c.path, test_audio(1), std::nullopt, nullptr);
    ASSERT_FALSE(result.has_value()) << c.path;
    const std::string text = result.error().display();
    EXPECT_TRUE(text.starts_with("Failed to load Whisper model: ")) << text;
    EXPECT_NE(text.find(c.reason_part), std::string::npos) << text;
  }
}

// A model with random weights produces nonsense, but a real run must still
// come back with clean, timed, labelled segments.
TEST_F(Whisper, RealRunOverOneChannelGivesNumberedSpeakers) {
  // No language and no timeline: the one-channel mode, which numbers speakers.
  auto result = transcribe(model_path(), test_audio(3), std::nullopt, nullptr);
  ASSERT_TRUE(result.has_value()) << error_of(result);
  ASSERT_FALSE(result->empty());
  for (const auto& segment : *result) {
    EXPECT_FALSE(segment.text.empty());
    EXPECT_EQ(segment.text.find("[SPEAKER_TURN]"), std::string::npos);
    EXPECT_NE(segment.text.front(), ' ');
    EXPECT_TRUE(segment.speaker.has_value() && segment.speaker->starts_with("Speaker "))
        << segment.speaker.value_or("");
    // Segment times come from 10 ms units, so they are always multiples of ten.
    EXPECT_EQ(segment.start_ms % 10, 0);
    EXPECT_EQ(segment.end_ms % 10, 0);
    EXPECT_LE(segment.start_ms, segment.end_ms);
  }
  EXPECT_EQ(result->front().speaker, "Speaker 1");
}

TEST_F(Whisper, RealRunWithATwoChannelTimelineLabelsFromIt) {
  // The far end is silent all along: everything is the local user.
  VoiceActivity voice{std::vector<std::uint8_t>(150, kMicVoice), true};
  auto result = transcribe(model_path(), test_audio(3), std::string("en"), &voice);
  ASSERT_TRUE(result.has_value()) << error_of(result);
  ASSERT_FALSE(result->empty());
  for (const auto& segment : *result) EXPECT_EQ(segment.speaker, "You");
}

TEST_F(Whisper, SilenceOrNoAudioAtAllIsNotAnError) {
  // No samples at all and one second of zeros; the result may hold no segments, but any segment it
  // does hold must have text.
  for (std::size_t length : {std::size_t{0}, std::size_t{16000}}) {
    std::vector<float> silence(length, 0.0f);
    auto result = transcribe(model_path(), silence, std::nullopt, nullptr);
    ASSERT_TRUE(result.has_value()) << length << ": " << error_of(result);
    for (const auto& segment : *result) EXPECT_FALSE(segment.text.empty());
  }
}

}  // namespace
}  // namespace corvane::transcribe
