#include "transcribe/sinc_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace corvane::transcribe {
namespace {

std::vector<float> tone(double frequency, double rate, std::size_t length, double amplitude = 0.5) {
  std::vector<float> samples(length);
  for (std::size_t j = 0; j < length; ++j) {
    samples[j] =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(j) / rate));
  }
  return samples;
}

double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(SincResamplerLength, StopsAtTheFirstPositionThatReachesTheEndOfTheUsableInput) {
  struct Case {
    std::uint64_t input_length;
    double input_rate;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {50400, 48000, 16756},                   // 1.05 s at 48 kHz: 16756 * 3 >= 50400 - 129 - 3
      {48000, 48000, 15956}, {133, 48000, 1},  // the end position is 1: the first output already reaches it
      {132, 48000, 0},                         // end position 0: nothing
      {100, 48000, 0},       {0, 48000, 0},   {44100, 44100, 15953},  // ceil((44100 - 129 - 3) / 2.75625)
      {8000, 8000, 15740},    // upsampling: positions every half sample, end 8000 - 129 - 1
      {22050, 22050, 15905},  // ceil((22050 - 129 - 2) / 1.378125)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SincResampler::output_length(c.input_length, 16000.0 / c.input_rate), c.expected)
        << c.input_length << " samples at " << c.input_rate;
    std::vector<float> input(c.input_length, 0.25f);
    EXPECT_EQ(SincResampler::resample(input, 16000.0 / c.input_rate).size(), c.expected);
  }
}

// Output k is the input signal at position k / ratio: for a tone well inside
// the passband the output is the same tone, sampled there.
TEST(SincResampler, OutputKIsTheSignalAtInputPositionKOverRatio) {
  // 32, 48 and 96 kHz are whole steps computed a vector of outputs at a
  // time, 64 kHz a whole step computed one at a time, the rest fractional.
  for (double rate : {48000.0, 32000.0, 96000.0, 64000.0, 44100.0, 22050.0, 8000.0}) {
    const double frequency = 440.0;
    auto input = tone(frequency, rate, static_cast<std::size_t>(rate));
    auto output = SincResampler::resample(input, 16000.0 / rate);
    const double step = rate / 16000.0;
    double worst = 0.0;
    for (std::size_t k = 1; k <= output.size(); ++k) {
      double position = static_cast<double>(k) * step;
      if (position < 200.0) continue;  // the silence before the signal still reaches these
      double expected = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * position / rate);
      worst = std::max(worst, std::abs(expected - output[k - 1]));
    }
    EXPECT_LT(worst, 2e-4) << rate;
  }
}

TEST(SincResampler, ToneInThePassbandKeepsItsLevelAndOneAboveTheCutoffIsRemoved) {
  struct Case {
    double rate;
    double frequency;
    double min_gain_db;
    double max_gain_db;
  };
  const Case cases[] = {
      {48000, 1000, -0.01, 0.01}, {48000, 6500, -0.01, 0.01},
      {48000, 7600, -6.2, -5.8},  // the cutoff, 0.95 of the new Nyquist frequency: half the amplitude
      {48000, 9000, -200, -100},  // above 8 kHz it would alias: removed
      {48000, 15000, -200, -100}, {44100, 3000, -0.01, 0.01},
      {44100, 10000, -200, -100}, {8000, 3000, -0.01, 0.01},  // upsampling passes what the input holds
  };
  for (const auto& c : cases) {
    const auto length = static_cast<std::size_t>(c.rate);
    auto input = tone(c.frequency, c.rate, length);
    auto output = SincResampler::resample(input, 16000.0 / c.rate);
    // The steady middle, away from the silent start.
    std::span<const float> middle(output.data() + 1000, output.size() - 2000);
    double gain_db = 20.0 * std::log10(rms(middle) / rms(input));
    EXPECT_GE(gain_db, c.min_gain_db) << c.frequency << " Hz at " << c.rate;
    EXPECT_LE(gain_db, c.max_gain_db) << c.frequency << " Hz at " << c.rate;
  }
}

TEST(SincResampler, SilenceStaysSilentAndAConstantKeepsItsValue) {
  std::vector<float> zeros(4800, 0.0f);
  for (float sample : SincResampler::resample(zeros, 16000.0 / 48000.0)) ASSERT_EQ(sample, 0.0f);
  std::vector<float> constant(44100, 0.5f);
  auto output = SincResampler::resample(constant, 16000.0 / 44100.0);
  for (std::size_t k = 100; k < output.size(); ++k) ASSERT_NEAR(output[k], 0.5f, 1e-5) << k;
}

TEST(SincResampler, PiecesOfAnySizeGiveExactlyTheOutputOfTheWholeSignal) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> input(70000);
  for (auto& sample : input) sample = noise(random);

  for (double rate : {48000.0, 44100.0, 8000.0}) {
    const double ratio = 16000.0 / rate;
    auto whole = SincResampler::resample(input, ratio);
    // Around 257 a piece is just enough to finish every window begun before it.
    for (std::size_t piece : {1, 7, 255, 256, 257, 258, 300, 4096, 65536, 70000}) {
      SincResampler resampler(ratio, input.size());
      std::vector<float> output;
      for (std::size_t at = 0; at < input.size(); at += piece) {
        resampler.push(std::span<const float>(input).subspan(at, std::min(piece, input.size() - at)), output);
      }
      ASSERT_EQ(output.size(), whole.size()) << rate << " in pieces of " << piece;
      EXPECT_TRUE(output == whole) << rate << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace corvane::transcribe

namespace corvane::transcribe {
namespace {

// FNV-1a over the output's bytes: a fingerprint of every bit of it.
std::uint64_t fingerprint(const std::vector<float>& samples) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
  for (std::size_t i = 0; i < samples.size() * sizeof(float); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Speed work on the resampler must not move a single output bit. These are
// the fingerprints of its output before the whole-step outputs were grouped,
// on machines that run the AVX2 (or AVX-512) build of the inner loop: fused
// multiply-adds round differently from the baseline build's, so other
// machines give other, equally valid, bits. 32 and 96 kHz take the whole-step
// path too; the other rates the interpolating one.
TEST(SincResamplerOutput, BitForBitWhatItHasAlwaysBeen) {
  if (!__builtin_cpu_supports("x86-64-v3")) GTEST_SKIP() << "the fingerprints are of the AVX2 build";
  struct Case {
    double rate;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {48000, 0x7d6ce7719be4e883ull}, {96000, 0x75ce976b5f0e6155ull}, {32000, 0x09dda3a3e988d7d2ull},
      {44100, 0x104b000e9b5e7618ull}, {22050, 0x6b9fadca2279a467ull}, {8000, 0xa7de9961a2f01225ull},
  };
  for (const auto& c : cases) {
    // Speech-like tones and noise, 1.5 s, fed in uneven pieces.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> hiss(-0.05f, 0.05f);
    auto input = tone(220, c.rate, static_cast<std::size_t>(1.5 * c.rate), 0.4);
    auto high = tone(5300, c.rate, input.size(), 0.2);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] += high[i] + hiss(noise);
    SincResampler resampler(16000.0 / c.rate, input.size());
    std::vector<float> output;
    for (std::size_t at = 0, piece = 1; at < input.size(); at += piece, piece = piece * 3 % 9973 + 1) {
      resampler.push(std::span<const float>(input).subspan(at, std::min(piece, input.size() - at)), output);
    }
    EXPECT_EQ(output.size(), resampler.output_length());
    EXPECT_EQ(fingerprint(output), c.expected) << c.rate << " Hz";
  }
}

}  // namespace
}  // namespace corvane::transcribe
