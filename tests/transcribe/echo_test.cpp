/*
 * Synthetic two-channel calls are built from recorded voices: the system channel gets the far end
 * dry, and the microphone gets the local speaker plus a delayed, attenuated room recording of the
 * far end over pink room tone. Each call is passed through clean_channels. Its voice timeline is
 * scored against the known turns and against a rule comparing each channel's energy with that
 * channel's mean, together with the echo removed and the delay found. Further tests check that the
 * input is not changed and the cleaned microphone is not shifted in time. With a tiny random
 * Whisper model written once per suite, they also check that silence and noise yield no voice or
 * segments, and that pauses are left out.
 */
#include "transcribe/echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "support/call_material.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "transcribe/speakers.h"
#include "transcribe/whisper.h"

namespace corvane::transcribe {
namespace {

using testing::add_at;
using testing::call_voices;
using testing::pink_noise;
using testing::rms;
using testing::trimmed;

// The sample rate: at_seconds(0.5) is 8000 samples and ms_of(16) is 1 ms.
constexpr std::size_t kRate = 16000;
constexpr float kVoiceRms = 0.05f;  // about −26 dBFS, a voice at ordinary gain

// Truncates, so at_seconds(0.3) is 4800 samples.
std::size_t at_seconds(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// line indexes call_voices().local or .remote, depending on local.
struct Turn {
  bool local;
  std::size_t line;
  double gap_s;  // after the previous turn's end; negative overlaps it
};

// The truth timeline in samples, against which each label is scored.
struct Utterance {
  bool local;
  std::size_t begin, end;  // samples, as spoken (the echo follows later)
};

struct Call {
  std::vector<float> mic, system;
  std::vector<Utterance> truth;
};

// delay_ms and bleed_db shape the echo on the microphone. talkative picks the script and makes the
// local voice twice as loud as in the quiet script.
struct Material {
  int delay_ms;
  double bleed_db;
  bool talkative;
};

// The turns alternate, with a 3 s pause and two negative gaps where a turn starts before the
// previous one ends.
const std::vector<Turn> kTalkative = {{false, 0, 1.0}, {true, 0, 0.6}, {false, 1, -0.5}, {true, 1, 0.8},
                                      {false, 2, 0.5}, {true, 2, 3.0}, {false, 3, 0.4},  {true, 3, -0.4},
                                      {false, 4, 0.7}, {true, 4, 0.5}};
// The local user says one short sentence, more softly, in a meeting the far
// end fills: the case where each channel's meeting-long average misleads.
const std::vector<Turn> kQuiet = {{false, 0, 1.0}, {false, 1, 0.8}, {true, 2, 0.6},
                                  {false, 2, 0.7}, {false, 3, 0.5}, {false, 4, 0.6}};

// Turns are laid out from cursor, the end of the previous turn. Local speech goes to the
// microphone only. Remote speech goes dry to the system channel and, through the room, to the
// microphone delay samples later and bleed times quieter. At 30 ms and −10 dB, the echo starts 480
// samples later at a gain of 10^(−0.5), about 0.316.
Call make_call(const Material& material) {
  const auto& voices = call_voices();
  // In the quiet script the local voice is 0.025 RMS, 6 dB below the far end.
  const float local_rms = material.talkative ? kVoiceRms : kVoiceRms / 2;
  const float bleed = static_cast<float>(std::pow(10.0, material.bleed_db / 20.0));
  const std::size_t delay = static_cast<std::size_t>(material.delay_ms) * kRate / 1000;
  Call call;
  std::size_t cursor = 0;
  for (const Turn& turn : material.talkative ? kTalkative : kQuiet) {
    // A negative gap moves the start back. For example, a cursor of 32000 with a gap of −0.5 s
    // gives at = 24000.
    const auto gap = static_cast<std::ptrdiff_t>(turn.gap_s * kRate);
    const std::size_t at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cursor) + gap);
    if (turn.local) {
      auto speech = trimmed(voices.local[turn.line]);
      // The gain sets this utterance's RMS to local_rms.
      add_at(call.mic, at, speech, local_rms / static_cast<float>(rms(speech)));
      call.truth.push_back({true, at, at + speech.size()});
    } else {
      auto speech = trimmed(voices.remote[turn.line]);
      // Every far-end line is scaled to kVoiceRms on the system channel, and the echo reuses the
      // same gain.
      const float gain = kVoiceRms / static_cast<float>(rms(speech));
      add_at(call.system, at, speech, gain);
      // The room's version starts where the dry one does; trim by the same offset.
      const auto& room = voices.remote_in_the_room[turn.line];
      // The distance between the data pointers is where the trimmed view starts inside the full
      // dry recording. The room recording is cut at that same index.
      const auto offset = static_cast<std::size_t>(speech.data() - voices.remote[turn.line].data());
      // The echo runs up to 0.3 s past the dry speech, for the room's tail, but never past the end
      // of the room recording.
      std::span<const float> heard(room.data() + offset,
                                   std::min(room.size() - offset, speech.size() + at_seconds(0.3)));
      add_at(call.mic, at + delay, heard, gain * bleed);
      call.truth.push_back({false, at, at + speech.size()});
    }
    // The cursor moves to the end of this turn as spoken, not as echoed.
    cursor = at + (turn.local ? trimmed(voices.local[turn.line]).size() : trimmed(voices.remote[turn.line]).size());
  }
  // The channels can differ in length, since the echo runs past the dry speech. Both are padded to
  // the longer one plus 1 s of tail.
  const std::size_t length = std::max(call.mic.size(), call.system.size()) + at_seconds(1.0);
  call.mic.resize(length, 0.0f);
  call.system.resize(length, 0.0f);
  // Fixed seeds make every run hear the same noise.
  auto room_tone = pink_noise(length, 0.001f, 7);  // −60 dBFS
  for (std::size_t i = 0; i < length; ++i) call.mic[i] += room_tone[i];
  return call;
}

// Interleaves microphone and system samples into pairs for the meter. Its frames are kRate / 10 =
// 1600 samples, or 100 ms.
std::vector<EnergyFrame> energy_of(const Call& call) {
  std::vector<float> pairs(call.mic.size() * 2);
  for (std::size_t i = 0; i < call.mic.size(); ++i) {
    pairs[2 * i] = call.mic[i];
    pairs[2 * i + 1] = call.system[i];
  }
  EnergyMeter meter(kRate / 10);
  meter.add_pairs(pairs);
  return meter.take_frames();
}

// Integer division truncates: 24000 samples is 1500 ms.
std::int64_t ms_of(std::size_t samples) { return static_cast<std::int64_t>(samples * 1000 / kRate); }

// The two "wrong" fields are shares of speech time, and delay_found is in samples.
struct Scores {
  double timeline_wrong = 0.0;  // share of speech time
  double energy_rule_wrong = 0.0;
  double echo_attenuation_db = 0.0;
  std::size_t delay_found = 0;
};

// Each spoken sentence taken as a segment, labelled by the timeline and by
// the rule of each channel against its own mean.
Scores score(const Call& call) {
  // Both labellers judge the same utterances. The timeline uses the cleaned recording, and the
  // channel rule uses raw frame energy against baselines.
  const auto frames = energy_of(call);
  const auto baselines = channel_baselines(frames);
  const CleanedRecording cleaned = clean_channels(call.mic, call.system);
  Scores scores;
  scores.delay_found = cleaned.echo_delay;
  double total = 0.0, timeline_wrong = 0.0, rule_wrong = 0.0;
  for (const auto& utterance : call.truth) {
    const std::string truth = utterance.local ? "You" : "Other";
    const auto start = ms_of(utterance.begin), end = ms_of(utterance.end);
    const double duration = static_cast<double>(end - start);
    total += duration;
    // Errors are weighted by duration, so a long mislabelled sentence costs more than a short one.
    if (label_from_timeline(cleaned.voice, start, end) != truth) timeline_wrong += duration;
    if (label_from_channels(frames, baselines, start, end) != truth) rule_wrong += duration;
  }
  scores.timeline_wrong = timeline_wrong / total;
  scores.energy_rule_wrong = rule_wrong / total;

  // Where only the far end speaks, the microphone holds its echo alone: how
  // much quieter the cleaned microphone (mix × 2 − system) is there.
  double raw = 0.0, left = 0.0;
  // Only far-end samples at least 0.5 s from any local utterance are used, so local speech can't
  // be taken for leftover echo.
  for (const auto& remote : call.truth) {
    if (remote.local) continue;
    for (std::size_t i = remote.begin; i < remote.end; ++i) {
      bool local_too = std::any_of(call.truth.begin(), call.truth.end(), [&](const Utterance& u) {
        return u.local && i + at_seconds(0.5) >= u.begin && i < u.end + at_seconds(0.5);
      });
      if (local_too) continue;
      // The cleaned recording is a mix. Doubling it and subtracting the system channel recovers
      // the cleaned microphone on its own.
      const double cleaned_mic = 2.0 * cleaned.samples[i] - call.system[i];
      raw += static_cast<double>(call.mic[i]) * call.mic[i];
      left += cleaned_mic * cleaned_mic;
    }
  }
  // The energy ratio is in dB, so 20 dB means a hundredth of the energy. The floor avoids dividing
  // by zero when nothing is left.
  scores.echo_attenuation_db = 10.0 * std::log10(raw / std::max(left, 1e-20));
  return scores;
}

// 3 delays × 3 bleeds × 2 scripts give 18 calls. The channel-mean rule is only printed, while the
// timeline error, attenuation and delay are asserted.
TEST(EchoAndTimeline, LabelsHoldOverDelayBleedAndHowMuchTheLocalUserSpeaks) {
  std::vector<Material> materials;
  for (int delay : {5, 30, 60}) {
    for (double bleed : {-3.0, -10.0, -20.0}) {
      for (bool talkative : {true, false}) materials.push_back({delay, bleed, talkative});
    }
  }
  std::printf("delay  bleed  local       timeline wrong  channel-mean rule wrong  echo attenuation  delay found\n");
  for (const auto& material : materials) {
    const Call call = make_call(material);
    const Scores scores = score(call);
    const std::string name = std::to_string(material.delay_ms) + " ms, " + std::to_string(material.bleed_db) + " dB, " +
                             (material.talkative ? "talkative" : "quiet");
    std::printf("%3d ms %4.0f dB %-10s %13.1f %% %22.1f %% %14.1f dB %9.1f ms\n", material.delay_ms, material.bleed_db,
                material.talkative ? "talkative" : "quiet", scores.timeline_wrong * 100, scores.energy_rule_wrong * 100,
                scores.echo_attenuation_db, static_cast<double>(scores.delay_found) / 16.0);
    EXPECT_LE(scores.timeline_wrong, 0.03) << name;
    EXPECT_GE(scores.echo_attenuation_db, 20.0) << name;
    // For 30 ms (480 samples), a found delay between 448 and 512 samples passes.
    EXPECT_NEAR(static_cast<double>(scores.delay_found) / 16.0, material.delay_ms, 2.0) << name;
  }
}

// The copy taken before cleaning shows the caller's vector is unchanged. There is one voice frame
// per kVoiceFrameSamples, with a final partial frame rounded up.
TEST(EchoAndTimeline, TheRecordingHandedInIsNotChangedOnlyItsCopy) {
  const Call call = make_call({30, -3.0, true});
  const std::vector<float> mic_before = call.mic;
  const CleanedRecording cleaned = clean_channels(call.mic, call.system);
  EXPECT_EQ(call.mic, mic_before);
  EXPECT_EQ(cleaned.samples.size(), call.mic.size());
  EXPECT_EQ(cleaned.voice.frames.size(), (call.mic.size() + kVoiceFrameSamples - 1) / kVoiceFrameSamples);
}

// Longer than any block the canceller may take.
constexpr std::size_t kLongestBlock = 4 * kVoiceFrameSamples;

// The lag, in samples, at which `cleaned` best matches `raw`, searched over
// ±`reach` samples.
long best_lag(std::span<const float> raw, std::span<const float> cleaned, long reach) {
  // The correlation between raw and cleaned is taken at each lag. The index starts reach samples
  // in and stops reach samples short of the end, so i + lag stays inside both spans. A strict >
  // keeps the earliest lag when scores tie.
  long best = 0;
  double best_score = -1.0;
  for (long lag = -reach; lag <= reach; ++lag) {
    double score = 0.0;
    for (std::size_t i = static_cast<std::size_t>(reach); i + static_cast<std::size_t>(reach) < raw.size(); ++i) {
      score += static_cast<double>(raw[i]) * cleaned[static_cast<std::size_t>(static_cast<long>(i) + lag)];
    }
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

// Whisper hears the cleaned microphone mixed with the system channel and the
// timeline judges both side by side, so cleaning must not move the voice.
TEST(EchoAndTimeline, TheCleanedMicrophoneKeepsItsTiming) {
  // The window starts at the first local sentence, where the microphone holds the local voice and
  // not only echo.
  const Call call = make_call({30, -10.0, true});
  const CleanedRecording cleaned = clean_channels(call.mic, call.system);
  const auto local = std::find_if(call.truth.begin(), call.truth.end(), [](const Utterance& u) { return u.local; });
  ASSERT_NE(local, call.truth.end());
  const long reach = 2 * static_cast<long>(kLongestBlock);
  const std::size_t from = local->begin,
                    count = std::min(at_seconds(6.0), call.mic.size() - from - 2 * static_cast<std::size_t>(reach));
  std::vector<float> cleaned_mic(count);
  // Rebuilds the cleaned microphone the same way score() does.
  for (std::size_t i = 0; i < count; ++i) cleaned_mic[i] = 2.0f * cleaned.samples[from + i] - call.system[from + i];
  const auto raw = std::span<const float>(call.mic).subspan(from, count);
  EXPECT_EQ(best_lag(raw, cleaned_mic, reach), 0);
}

// The model file is written once per suite into a temporary directory. The directory is owned
// through a raw pointer and deleted in TearDownTestSuite.
class NoWordsFromSilence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_dir_ = new testing::TempDir;
    testing::write_tiny_whisper_model(*model_dir_ / "ggml-tiny-random.bin");
  }
  static void TearDownTestSuite() {
    delete model_dir_;
    model_dir_ = nullptr;
  }
  static std::string model_path() { return (*model_dir_ / "ggml-tiny-random.bin").string(); }

  static testing::TempDir* model_dir_;
};

// A static member that is not inline needs this out-of-class definition.
testing::TempDir* NoWordsFromSilence::model_dir_ = nullptr;

// The pink-noise levels are 0.01 (−40 dBFS), 0.0003 (about −70 dBFS) and 0.05 (−26 dBFS). The
// distinct seeds keep the two channels uncorrelated.
TEST_F(NoWordsFromSilence, FiveMinutesOfSilenceOrPinkNoiseGiveAnEmptyTranscript) {
  const std::size_t five_minutes = at_seconds(300);
  struct Case {
    const char* name;
    std::vector<float> mic, system;
  };
  const Case cases[] = {
      {"digital silence", std::vector<float>(five_minutes, 0.0f), std::vector<float>(five_minutes, 0.0f)},
      {"pink noise at -40 dBFS in the room, hiss on the system side", pink_noise(five_minutes, 0.01f, 1),
       pink_noise(five_minutes, 0.0003f, 2)},
      {"loud pink noise at -26 dBFS on both sides", pink_noise(five_minutes, 0.05f, 3),
       pink_noise(five_minutes, 0.05f, 4)},
  };
  for (const auto& c : cases) {
    const CleanedRecording cleaned = clean_channels(c.mic, c.system);
    EXPECT_TRUE(speaker_runs(cleaned.voice).empty()) << c.name;
    EXPECT_TRUE(voiced_spans(cleaned.voice, cleaned.samples.size()).empty()) << c.name;
    // The voice activity is passed along with the samples, and with no language given, nothing
    // should come back.
    auto segments = transcribe(model_path(), cleaned.samples, std::nullopt, &cleaned.voice);
    ASSERT_TRUE(segments.has_value()) << c.name << ": " << segments.error().display();
    EXPECT_TRUE(segments->empty()) << c.name;

    // Voice detection on the microphone alone must also find nothing.
    const VoiceActivity mono = detect_voice(c.mic);
    EXPECT_TRUE(voiced_spans(mono, c.mic.size()).empty()) << c.name << " (one channel)";
  }
}

TEST_F(NoWordsFromSilence, SpeechWithLongPausesIsHeardOnlyWhereSomeoneSpeaks) {
  const auto& voices = call_voices();
  // 70 s of room tone, with three local lines starting at 5, 30 and 55 s.
  std::vector<float> mic = pink_noise(at_seconds(70), 0.003f, 5);  // −50 dBFS room tone
  std::vector<Utterance> spoken;
  for (std::size_t line = 0; line < 3; ++line) {
    auto speech = trimmed(voices.local[line]);
    const std::size_t at = at_seconds(5.0 + 25.0 * static_cast<double>(line));
    add_at(mic, at, speech, kVoiceRms / static_cast<float>(rms(speech)));
    spoken.push_back({true, at, at + speech.size()});
  }
  const std::vector<float> system(mic.size(), 0.0f);
  const CleanedRecording cleaned = clean_channels(mic, system);

  const auto spans = voiced_spans(cleaned.voice, cleaned.samples.size());
  std::size_t heard = 0;
  for (const auto& span : spans) heard += span.end - span.begin;
  // Less than a quarter of the recording may be voiced, so the long pauses must be left out.
  EXPECT_LT(heard, mic.size() / 4) << "the pauses are left out";
  for (const auto& utterance : spoken) {
    const bool covered = std::any_of(spans.begin(), spans.end(), [&](const SampleSpan& span) {
      // Each utterance must lie wholly inside one span, not be split across two.
      return span.begin <= utterance.begin && utterance.end <= span.end;
    });
    EXPECT_TRUE(covered) << "speech at " << ms_of(utterance.begin) << " ms";
  }

  auto segments = transcribe(model_path(), cleaned.samples, std::string("en"), &cleaned.voice);
  ASSERT_TRUE(segments.has_value()) << segments.error().display();
  // A segment may run on across a seam (Whisper heard the spans end to
  // end), but it starts and ends where someone speaks, never in a pause.
  auto in_a_span = [&](std::int64_t ms) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const SampleSpan& span) { return ms_of(span.begin) <= ms && ms <= ms_of(span.end); });
  };
  for (const auto& segment : *segments) {
    EXPECT_TRUE(in_a_span(segment.start_ms) && in_a_span(segment.end_ms))
        << segment.start_ms << "-" << segment.end_ms << " ms: " << segment.text;
    // Every segment must cover at least one voiced frame.
    EXPECT_GT(voiced_counts(cleaned.voice, segment.start_ms, segment.end_ms).any(), 0u);
    // The system channel is silent, so all speech is the local user's.
    EXPECT_EQ(segment.speaker, "You");
  }
}

}  // namespace
}  // namespace corvane::transcribe
