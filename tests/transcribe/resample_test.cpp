/*
 * Exercises load_and_resample_with_energy, which reads a WAV in one of several sample formats and
 * scales integers by 1/32767. It averages each frame's channels into one signal and resamples it
 * to 16 kHz with SincResampler. For stereo input it also returns RMS energy frames of 100 ms each,
 * with left as the microphone and right as the system sound. Other tests compare the streaming
 * read against resampling the premixed whole file, and check reading from a position on the 16 kHz
 * timeline. Further tests cover headers that overstate their data and the error text for files
 * that cannot be read. The last test feeds EnergyMeter directly.
 */
#include "transcribe/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "transcribe/sinc_resampler.h"
#include "transcribe/wav_reader.h"

namespace corvane::transcribe {
namespace {

using testing::TempDir;
using testing::write_wav;
using testing::write_wav16;

// Gives failed results their display text and successes a marker, so assertion messages always
// have something to print.
std::string error_of(const Result<ResampledAudio>& result) {
  return result ? std::string("(no error)") : result.error().display();
}

std::vector<std::int16_t> stereo_tone(std::size_t frames, double rate, double left_hz, double right_hz,
                                      double left_level, double right_level) {
  // Interleaved left and right samples. Each level is a fraction of full scale, scaled by 32767
  // and rounded.
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    samples[2 * i] =
        static_cast<std::int16_t>(std::lround(left_level * 32767 * std::sin(2 * std::numbers::pi * left_hz * t)));
    samples[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(right_level * 32767 * std::sin(2 * std::numbers::pi * right_hz * t)));
  }
  return samples;
}

TEST(LoadAndResample, MonoAt16kHzIsReturnedAsStoredOverMaxWithoutFrames) {
  TempDir dir;
  const std::int16_t samples[] = {0, 1, -1, 16384, 32767, -32768, -32767, 1234};
  write_wav16(dir / "mono.wav", 16000, 1, samples);
  auto audio = load_and_resample_with_energy((dir / "mono.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  ASSERT_EQ(audio->samples.size(), std::size(samples));
  for (std::size_t i = 0; i < std::size(samples); ++i) {
    // At 16 kHz mono nothing is resampled: each sample is divided by 32767. So 32767 gives exactly
    // 1.0 and -32768 gives about -1.00003.
    EXPECT_EQ(audio->samples[i], static_cast<float>(samples[i]) / 32767.0f) << i;
  }
  EXPECT_EQ(audio->samples[4], 1.0f);
  EXPECT_LT(audio->samples[5], -1.0f);
  // Mono input gives no energy frames.
  EXPECT_FALSE(audio->energy_frames.has_value());
}

TEST(LoadAndResample, StereoSecondAt16kHzAveragesTheChannelsAndGivesTenFrames) {
  TempDir dir;
  // Left: a constant 0.5 (RMS 0.5); right: alternating ±0.25 (RMS 0.25).
  std::vector<std::int16_t> samples;
  // The left channel is a constant 16384 (about 0.5). The right alternates -8192 and 8192 (about
  // ±0.25), so its RMS is 0.25 even though its mean is zero.
  for (int i = 0; i < 16000; ++i) {
    samples.push_back(16384);
    samples.push_back(i % 2 ? 8192 : -8192);
  }
  write_wav16(dir / "stereo.wav", 16000, 2, samples);
  auto audio = load_and_resample_with_energy((dir / "stereo.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  ASSERT_EQ(audio->samples.size(), 16000u);
  // A stride of 997 samples checks an even spread across the second. Each mixed sample must be
  // exactly (left + right) * 0.5.
  for (std::size_t i = 0; i < 16000; i += 997) {
    float left = 16384 / 32767.0f;
    float right = (i % 2 ? 8192 : -8192) / 32767.0f;
    EXPECT_EQ(audio->samples[i], (left + right) * 0.5f) << i;
  }
  ASSERT_TRUE(audio->energy_frames.has_value());
  // 16000 frames at 16 kHz fill ten 1600-frame windows, stamped 0, 100, … 900 ms.
  ASSERT_EQ(audio->energy_frames->size(), 10u);
  for (std::size_t j = 0; j < 10; ++j) {
    const auto& frame = (*audio->energy_frames)[j];
    EXPECT_EQ(frame.time_ms, static_cast<std::int64_t>(j * 100));
    EXPECT_NEAR(frame.mic_rms, 16384 / 32767.0f, 1e-5);
    EXPECT_NEAR(frame.system_rms, 8192 / 32767.0f, 1e-5);
  }
}

TEST(LoadAndResample, StereoOf1Point05SecondsAt48kHzGivesTenFramesAnd16756Samples) {
  TempDir dir;
  write_wav16(dir / "call.wav", 48000, 2, stereo_tone(50400, 48000, 440, 0, 0.5, 0));
  auto audio = load_and_resample_with_energy((dir / "call.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  // 50400 frames at 48 kHz is 1.05 s. The resampler's length rule yields 16756 samples, not 16800.
  EXPECT_EQ(audio->samples.size(), 16756u);
  ASSERT_EQ(audio->energy_frames->size(), 10u);
  // Energy windows at 48 kHz are 4800 frames long, and 50400 / 4800 = 10.5. The half window is
  // dropped, so the last frame starts at 900 ms.
  EXPECT_EQ(audio->energy_frames->back().time_ms, 900);
  for (const auto& frame : *audio->energy_frames) {
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(frame.mic_rms, 0.5 / std::numbers::sqrt2, 1e-3);
    EXPECT_EQ(frame.system_rms, 0.0f);  // a silent channel is exactly 0
  }
}

// Longer than one read block, so the streaming pass crosses block
// boundaries: it must give what mixing and resampling the whole file gives.
TEST(LoadAndResample, StreamingPassEqualsMixingAndResamplingTheWholeFile) {
  TempDir dir;
  const std::size_t frames = 48000 * 3 + 123;
  // A fixed seed makes the noise, and so the expected output, the same on every run.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  std::vector<std::int16_t> samples(frames * 2);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(noise(random));
  write_wav16(dir / "long.wav", 48000, 2, samples);

  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The reference mix uses the same float operations as the loader, so exact equality can be
    // required below.
    mono[i] = (samples[2 * i] / 32767.0f + samples[2 * i + 1] / 32767.0f) * 0.5f;
  }
  auto audio = load_and_resample_with_energy((dir / "long.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  EXPECT_TRUE(audio->samples == SincResampler::resample(mono, 16000.0 / 48000.0));

  // 144123 frames make 30 whole 4800-frame windows; the last 123 frames are dropped.
  ASSERT_EQ(audio->energy_frames->size(), 30u);
  for (std::size_t j = 0; j < 30; ++j) {
    float left = 0.0f, right = 0.0f;
    for (std::size_t i = j * 4800; i < (j + 1) * 4800; ++i) {
      float l = samples[2 * i] / 32767.0f, r = samples[2 * i + 1] / 32767.0f;
      left += l * l;
      right += r * r;
    }
    // Exact equality holds only if the meter sums the squares in this same order and in float.
    EXPECT_EQ((*audio->energy_frames)[j].mic_rms, std::sqrt(left / 4800.0f)) << j;
    EXPECT_EQ((*audio->energy_frames)[j].system_rms, std::sqrt(right / 4800.0f)) << j;
  }
}

// The tail of a recording read from a position of the 16 kHz timeline is
// the whole file's load from there on: exactly at 16 kHz, and at 48 kHz
// once the resampler, which starts without the samples before, has settled.
TEST(LoadAndResample, ReadingFromAPositionGivesTheRestOnTheSameTimeline) {
  struct Case {
    double rate;
    std::uint64_t from;
    std::size_t settled;  // output samples after which the two agree
    float tolerance;
  };
  // At 16 kHz, reading from output sample 16000 must match exactly. At 48 kHz it must agree within
  // 2e-3 after 200 output samples. The position 999999 lies past the 48000 samples of a 3-second
  // file, so the tail is empty.
  for (const Case& c : {Case{16000, 16000, 0, 0.0f}, Case{48000, 16000, 200, 2e-3f}, Case{48000, 999'999, 0, 0.0f}}) {
    SCOPED_TRACE(c.rate);
    TempDir dir;
    const auto frames = static_cast<std::size_t>(c.rate * 3);
    write_wav16(dir / "call.wav", static_cast<std::uint32_t>(c.rate), 2,
                stereo_tone(frames, c.rate, 440, 700, 0.5, 0.3));
    auto whole = load_and_resample_with_energy((dir / "call.wav").string(), StereoMode::KeepApart);
    auto tail = load_and_resample_with_energy((dir / "call.wav").string(), StereoMode::KeepApart, c.from);
    ASSERT_TRUE(whole && tail) << error_of(whole) << error_of(tail);
    // Clamping to the whole output length makes a position past the end expect an empty tail.
    const std::size_t from = std::min<std::size_t>(c.from, whole->samples.size());
    ASSERT_EQ(tail->samples.size(), whole->samples.size() - from);
    // KeepApart returns the system channel alongside the microphone channel, sample for sample.
    ASSERT_EQ(tail->system.size(), tail->samples.size());
    for (std::size_t i = c.settled; i < tail->samples.size(); ++i) {
      ASSERT_NEAR(tail->samples[i], whole->samples[from + i], c.tolerance) << i;
      ASSERT_NEAR(tail->system[i], whole->system[from + i], c.tolerance) << i;
    }
    // Input frames skipped are position × rate / 16000, capped at the file length. For 48 kHz from
    // 16000 that is 48000, leaving 96000 frames, or 20 windows of 4800. From 999999 nothing is
    // left, so there are no windows.
    const auto skipped =
        std::min<std::size_t>(frames, static_cast<std::size_t>(static_cast<double>(c.from) * c.rate / 16000));
    EXPECT_EQ(tail->energy_frames->size(), (frames - skipped) / static_cast<std::size_t>(c.rate / 10));
  }
}

TEST(LoadAndResample, OddStereoSampleCountIgnoresTheLastSample) {
  TempDir dir;
  // Five values make two full stereo frames. The trailing 32767 has no partner and is dropped.
  const std::int16_t samples[] = {100, 300, -200, 200, 32767};
  write_wav16(dir / "odd.wav", 16000, 2, samples);
  auto audio = load_and_resample_with_energy((dir / "odd.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  ASSERT_EQ(audio->samples.size(), 2u);
  EXPECT_EQ(audio->samples[0], (100 / 32767.0f + 300 / 32767.0f) * 0.5f);
  EXPECT_EQ(audio->samples[1], (-200 / 32767.0f + 200 / 32767.0f) * 0.5f);
}

TEST(LoadAndResample, MoreThanTwoChannelsAverageEachGroupAndAShortLastGroupStillDividesByAll) {
  TempDir dir;
  // The groups are {300, 600, 900} → 600 and {-300, 0, 0} → -100. The lone 900 is still divided by
  // three, giving 300.
  const std::int16_t samples[] = {300, 600, 900, -300, 0, 0, 900};
  write_wav16(dir / "three.wav", 16000, 3, samples);
  auto audio = load_and_resample_with_energy((dir / "three.wav").string());
  ASSERT_TRUE(audio) << error_of(audio);
  ASSERT_EQ(audio->samples.size(), 3u);
  EXPECT_FLOAT_EQ(audio->samples[0], 600 / 32767.0f);
  EXPECT_FLOAT_EQ(audio->samples[1], -100 / 32767.0f);
  EXPECT_FLOAT_EQ(audio->samples[2], 300 / 32767.0f);
  // Three channels give no energy frames.
  EXPECT_FALSE(audio->energy_frames.has_value());
}

TEST(LoadAndResample, AcceptedSampleFormatsConvertToTheSameScale) {
  TempDir dir;
  struct Case {
    const char* name;
    testing::WavLayout layout;
    std::string data;
    std::vector<float> expected;
  };
  // Copies each float's bytes as the host lays them out.
  auto float_bytes = [](std::initializer_list<float> values) {
    std::string bytes;
    for (float value : values) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
  };
  // The fifth layout field appears only with format tag 0xFFFE and carries the same codes as the
  // plain tags 1 and 3. 0xC0 is 64 above the midpoint 128, so it becomes 64 × 256 / 32767.
  const Case cases[] = {
      // 8-bit samples are unsigned around 128 and reach the 16-bit full scale.
      {"8-bit",
       {1, 1, 16000, 8},
       std::string("\x80\xFF\x00\xC0", 4),
       {0.0f, 127 * 256 / 32767.0f, -128 * 256 / 32767.0f, 64 * 256 / 32767.0f}},
      {"32-bit float", {3, 1, 16000, 32}, float_bytes({0.25f, -1.5f, 3.0f}), {0.25f, -1.5f, 3.0f}},
      {"extensible 16-bit", {0xFFFE, 1, 16000, 16, 1}, std::string("\xFF\x7F\x00\x80", 4), {1.0f, -32768 / 32767.0f}},
      {"extensible float", {0xFFFE, 1, 16000, 32, 3}, float_bytes({0.5f}), {0.5f}},
  };
  for (const auto& c : cases) {
    auto path = dir / "format.wav";
    write_wav(path, c.layout, c.data);
    auto audio = load_and_resample_with_energy(path.string());
    ASSERT_TRUE(audio) << c.name << ": " << error_of(audio);
    EXPECT_EQ(audio->samples, c.expected) << c.name;
  }
}

// A header may claim far more data than the file holds; memory must follow
// the file, not the claim (4 GB of claimed samples once reserved 8–16 GB).
TEST(LoadAndResample, AHeaderClaimingGigabytesIsSizedByWhatTheFileHolds) {
  TempDir dir;
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
  } cases[] = {{16000, 1}, {48000, 2}};
  for (const auto& c : cases) {
    auto path = dir / ("claims-" + std::to_string(c.rate) + ".wav");
    // The header claims 0xFFFFFFF0 bytes, which is 0x7FFFFFF8 samples of 16 bits. The file
    // actually holds 16 bytes, or 8 samples. Loading must fail on the short data rather than size
    // its buffers by the claim.
    write_wav(path, {1, c.channels, c.rate, 16}, std::string(16, '\0'), 0xFFFFFFF0u);
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->header().sample_count, 0xFFFFFFF0u / 2);
    EXPECT_EQ(reader->header().samples_on_disk, 8u);
    auto audio = load_and_resample_with_energy(path.string());
    ASSERT_FALSE(audio);
    EXPECT_TRUE(audio.error().display().starts_with("Failed to read WAV samples: ")) << audio.error().display();
  }
}

TEST(LoadAndResample, UnreadableFilesFailWithTheReadersReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string expected_prefix;
  };
  // Missing files, non-WAV files and format tag 6 are refused when the file is opened. Bad sample
  // widths, short data, zero channels and rates below 10 Hz are refused when the samples are read.
  const Case cases[] = {
      {"missing file", [](const auto&) {}, "Failed to open WAV: "},
      {"not a WAV file", [](const auto& path) { std::ofstream(path) << "just some text, not audio"; },
       "Failed to open WAV: "},
      {"A-law",
       [](const auto& path) {
         write_wav(path, {6, 1, 8000, 8}, "abcd");
       },
       "Failed to open WAV: "},
      {"24-bit integers",
       [](const auto& path) {
         write_wav(path, {1, 1, 16000, 24}, std::string(9, '\1'));
       },
       "Failed to read WAV samples: "},
      {"32-bit integers",
       [](const auto& path) {
         write_wav(path, {1, 2, 16000, 32}, std::string(16, '\1'));
       },
       "Failed to read WAV samples: "},
      {"64-bit floats",
       [](const auto& path) {
         write_wav(path, {3, 1, 16000, 64}, std::string(16, '\0'));
       },
       "Failed to read WAV samples: "},
      {"data cut short",
       [](const auto& path) {
         // The header claims 4000 bytes, but only 100 follow it.
         write_wav(path, {1, 1, 16000, 16}, std::string(100, '\0'), 4000);
       },
       "Failed to read WAV samples: "},
      {"no channels",
       [](const auto& path) {
         write_wav(path, {1, 0, 16000, 16}, std::string(4, '\0'));
       },
       "Failed to read WAV samples: "},
      {"rate below 10 Hz",
       [](const auto& path) {
         write_wav(path, {1, 2, 9, 16}, std::string(40, '\0'));
       },
       "Failed to read WAV samples: "},
  };
  for (const auto& c : cases) {
    auto path = dir / (std::string(c.name) + ".wav");
    c.make(path);
    auto audio = load_and_resample_with_energy(path.string());
    ASSERT_FALSE(audio.has_value()) << c.name;
    // Every case fails with ErrorKind::General, and its text must continue past the prefix with a
    // reason.
    EXPECT_EQ(audio.error().kind(), ErrorKind::General) << c.name;
    const std::string text = audio.error().display();
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << c.name << ": " << text;
    EXPECT_GT(text.size(), c.expected_prefix.size()) << c.name << ": the reason is missing";
  }
}

TEST(EnergyMeterFrames, FramesAreRootMeanSquaresOfWholeFramesOnly) {
  // Each frame here is four (mic, system) pairs and is stamped 100 ms after the one before. The
  // split after six values puts three pairs in the first call, so the first frame spans both
  // calls.
  EnergyMeter meter(4);
  // Fed in uneven pieces; a partial last frame makes no frame.
  const float pairs[] = {1, 0, -1, 0, 1, 0, -1, 0, 0.5f, 2, 0.5f, 2, 0.5f, 2, 0.5f, 2, 9, 9};
  meter.add_pairs(std::span<const float>(pairs).first(6));
  meter.add_pairs(std::span<const float>(pairs).subspan(6));
  // The pair (9, 9) is alone in a third frame that never fills, so only two frames come out. Their
  // RMS values are 1 and 0, then 0.5 and 2.
  auto frames = meter.take_frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].time_ms, 0);
  EXPECT_EQ(frames[0].mic_rms, 1.0f);
  EXPECT_EQ(frames[0].system_rms, 0.0f);
  EXPECT_EQ(frames[1].time_ms, 100);
  EXPECT_EQ(frames[1].mic_rms, 0.5f);
  EXPECT_EQ(frames[1].system_rms, 2.0f);
}

}  // namespace
}  // namespace corvane::transcribe
