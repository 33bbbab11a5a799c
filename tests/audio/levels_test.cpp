// The level meters' numbers: the RMS of each side over a tenth of a second of
// microphone audio.
#include "audio/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::audio {
namespace {

// Samples a 440 Hz sine at 1000 samples a second; over 1000 samples that is whole cycles, so its
// RMS is amplitude / √2, about 0.354 for 0.5.
std::vector<float> sine(float amplitude, std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 1000.0));
  }
  return samples;
}

TEST(LevelMeter, GivesEachSidesRmsOncePerTenthOfASecondOfMicrophoneAudio) {
  struct Case {
    const char* name;
    std::vector<float> mic;
    std::vector<float> system;
    float mic_level;
    float system_level;
  };
  // Samples beyond ±1 count as magnitude 1, and a system side shorter than the window still gives
  // its own RMS.
  const Case cases[] = {
      {"silence on both", std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f), 0.0f, 0.0f},
      {"full-scale square on the mic", std::vector<float>(100, 1.0f), {}, 1.0f, 0.0f},
      {"half-scale sine from the others", std::vector<float>(100, 0.0f), sine(0.5f, 1000), 0.0f,
       0.5f / std::numbers::sqrt2_v<float>},
      {"clipped samples stay at most 1", std::vector<float>(100, -3.0f), std::vector<float>(50, 2.0f), 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    LevelMeter meter(1000);  // windows of 100 microphone samples
    // System audio alone never completes a window, since only microphone samples count toward the
    // 100.
    EXPECT_FALSE(meter.add(c.system, true)) << c.name;
    auto levels = meter.add(c.mic, false);
    ASSERT_TRUE(levels) << c.name;
    EXPECT_NEAR(levels->mic, c.mic_level, 1e-3) << c.name;
    EXPECT_NEAR(levels->system, c.system_level, 1e-3) << c.name;
  }
}

// 60 then 40 microphone samples reach exactly 100 and close the first window; the next 100 zeros
// give 0, so nothing of the first window carries over.
TEST(LevelMeter, AWindowStartsAfreshAndWaitsForEnoughMicrophoneAudio) {
  LevelMeter meter(1000);
  EXPECT_FALSE(meter.add(std::vector<float>(60, 1.0f), false));
  auto first = meter.add(std::vector<float>(40, 1.0f), false);
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(first->mic, 1.0f);
  auto second = meter.add(std::vector<float>(100, 0.0f), false);
  ASSERT_TRUE(second);
  EXPECT_FLOAT_EQ(second->mic, 0.0f);
}

}  // namespace
}  // namespace corvane::audio
