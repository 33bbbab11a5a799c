/*
 * Synthesizes test speech by running espeak-ng and sox as child processes and reading the
 * resulting WAV files back as float samples. call_voices builds every sentence once and caches
 * them. take_turns lays those samples onto a near and a far channel, keeping both the same length
 * and recording where each sentence lies. rms, trimmed, add_at and pink_noise measure, crop, mix
 * and generate samples for test checks and background noise.
 */
#include "support/call_material.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "transcribe/wav_reader.h"

namespace corvane::testing {

namespace {

const char* const kLocalLines[] = {
    "Let us look at the budget for next quarter before we decide anything.",
    "I can send the revised figures tomorrow morning.",
    "Yes, that works for me.",
    "Could you explain why the shipping costs went up so much?",
    "Then we keep the launch date and move the review to Friday.",
};
const char* const kRemoteLines[] = {
    "I think the numbers are fine, but marketing needs more money.",
    "We had two suppliers raise their prices in the spring.",
    "Sure, I will check with the warehouse team this afternoon.",
    "The customers in the north have been waiting for weeks.",
    "Alright, I will write up the notes and share them with everyone.",
};

// A time-out gives an empty optional, which also compares unequal to 0 and throws; the child is
// then killed as it goes out of scope.
void run(const std::string& program, const std::vector<std::string>& arguments) {
  ChildProcess child(program, arguments, {});
  auto status = child.wait_exit(std::chrono::seconds(30));
  if (status != 0) throw std::runtime_error(program + " failed: " + child.output());
}

std::vector<float> read_samples(const std::filesystem::path& path) {
  auto reader = transcribe::WavReader::open(path);
  if (!reader) throw std::runtime_error("cannot read " + path.string() + ": " + reader.error());
  // The buffer is sized from what the reader reports as left, then shrunk to the count actually
  // read.
  std::vector<float> samples(reader->samples_left());
  auto got = reader->read(samples);
  if (!got) throw std::runtime_error("cannot read " + path.string() + ": " + got.error());
  samples.resize(*got);
  return samples;
}

// Spoken by espeak-ng, then to 16 kHz mono with sox, with `effects` after.
std::vector<float> speak(const TempDir& dir, const std::string& name, const std::string& voice, const char* line,
                         const std::vector<std::string>& effects = {}) {
  const auto raw = (dir / (name + ".raw.wav")).string();
  const auto out = (dir / (name + ".wav")).string();
  run("espeak-ng", {"-v", voice, "-s", "160", "-w", raw, line});
  // sox takes its effects after the output file name, so they are appended at the end.
  std::vector<std::string> arguments = {raw, "-r", "16000", "-c", "1", "-b", "16", out};
  arguments.insert(arguments.end(), effects.begin(), effects.end());
  run("sox", arguments);
  return read_samples(out);
}

CallVoices make_voices() {
  TempDir dir;
  CallVoices voices;
  // The running index gives each sentence its own files; the "local" and "remote" prefixes keep
  // the two sides apart.
  int index = 0;
  for (const char* line : kLocalLines) {
    voices.local_lines.emplace_back(line);
    voices.local.push_back(speak(dir, "local" + std::to_string(index++), "en-us", line));
  }
  index = 0;
  for (const char* line : kRemoteLines) {
    voices.remote_lines.emplace_back(line);
    const std::string name = "remote" + std::to_string(index++);
    voices.remote.push_back(speak(dir, name, "en-gb+f3", line));
    // Reverberance 40 %, half the highs damped, a small room.
    voices.remote_in_the_room.push_back(speak(dir, name + ".room", "en-gb+f3", line, {"reverb", "40", "50", "25"}));
  }
  // Every sample is already in memory, so nothing returned depends on the scratch folder.
  return voices;
}

}  // namespace

TwoSidedCall take_turns(std::size_t lead_ms, const std::vector<Turn>& turns) {
  TwoSidedCall call;
  auto pause = [&](std::size_t ms) {
    // 16 samples per millisecond at 16 kHz; e.g. a 500 ms lead gives 8000 zeros on each channel,
    // far sized from near so both stay equal.
    call.near.resize(call.near.size() + ms * 16, 0.0f);
    call.far.resize(call.near.size(), 0.0f);
  };
  pause(lead_ms);
  for (const auto& turn : turns) {
    auto& speaking = turn.far_end ? call.far : call.near;
    auto& listening = turn.far_end ? call.near : call.far;
    const std::size_t begin = speaking.size();
    speaking.insert(speaking.end(), turn.sentence->begin(), turn.sentence->end());
    // With an 8000-sample lead and a 20000-sample far sentence, spoken gets (8000, 28000) and both
    // channels hold 28000 samples before the pause.
    listening.resize(speaking.size(), 0.0f);
    call.spoken.emplace_back(begin, speaking.size());
    pause(turn.pause_after_ms);
  }
  return call;
}

const CallVoices& call_voices() {
  // Built on the first call only; if synthesis throws, the static stays uninitialized and the next
  // call tries again.
  static const CallVoices voices = make_voices();
  return voices;
}

double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  // An empty span gives 0 rather than dividing by zero.
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::span<const float> trimmed(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  // A sample counts as sound above 2 % of the peak, e.g. 0.01 for a peak of 0.5; the span runs
  // from the first such sample through the last.
  auto loud = [&](float s) { return std::abs(s) > peak * 0.02f; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  return {&*first, static_cast<std::size_t>(last - first)};
}

void add_at(std::vector<float>& channel, std::size_t at, std::span<const float> samples, float gain) {
  // Existing content is summed into, not overwritten; e.g. a 100-sample channel with at 90 and 20
  // samples grows to 110.
  if (channel.size() < at + samples.size()) channel.resize(at + samples.size(), 0.0f);
  for (std::size_t i = 0; i < samples.size(); ++i) channel[at + i] += samples[i] * gain;
}

std::vector<float> pink_noise(std::size_t samples, float rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::vector<float> out(samples);
  float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  double sum = 0.0;
  for (auto& sample : out) {
    const float w = white(random);
    b0 = 0.99886f * b0 + w * 0.0555179f;
    b1 = 0.99332f * b1 + w * 0.0750759f;
    b2 = 0.96900f * b2 + w * 0.1538520f;
    b3 = 0.86650f * b3 + w * 0.3104856f;
    b4 = 0.55000f * b4 + w * 0.5329522f;
    b5 = -0.7616f * b5 - w * 0.0168980f;
    sample = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
    b6 = w * 0.115926f;
    sum += static_cast<double>(sample) * sample;
  }
  // Rescales the measured RMS to the requested one; with zero samples the scale is 0 and the
  // vector stays empty.
  const float scale = samples ? rms / static_cast<float>(std::sqrt(sum / static_cast<double>(samples))) : 0.0f;
  for (auto& sample : out) sample *= scale;
  return out;
}

}  // namespace corvane::testing
