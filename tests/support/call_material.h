// Speech for tests of the two recorded channels, made on the spot rather
// than recorded: sentences spoken by espeak-ng in two clearly different
// voices, converted to 16 kHz mono by sox, and the far end's sentences also
// as a small room plays them back (sox's reverberation), which is what a
// laptop's microphone picks up from its own speakers. Made once per test
// binary in a scratch folder.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct CallVoices {
  std::vector<std::string> local_lines;  // what each sentence says
  std::vector<std::string> remote_lines;
  std::vector<std::vector<float>> local;               // the user at the microphone
  std::vector<std::vector<float>> remote;              // the far end, as the system channel has it
  std::vector<std::vector<float>> remote_in_the_room;  // the same, reverberated by the room
};

// Throws when espeak-ng or sox is missing or fails.
const CallVoices& call_voices();

// Sentences spoken in turn on two channels of equal length at 16 kHz: the
// microphone ("near") and the system audio ("far").
struct Turn {
  const std::vector<float>* sentence;
  bool far_end;
  std::size_t pause_after_ms;
};
struct TwoSidedCall {
  std::vector<float> near;
  std::vector<float> far;
  // Where each sentence is, in samples: [begin, end).
  std::vector<std::pair<std::size_t, std::size_t>> spoken;
};
// `lead_ms` of quiet, then the turns.
TwoSidedCall take_turns(std::size_t lead_ms, const std::vector<Turn>& turns);

double rms(std::span<const float> samples);

// The utterance without the quiet espeak-ng leaves around it.
std::span<const float> trimmed(const std::vector<float>& samples);

// `samples` × `gain` added into `channel` from `at`, which grows to hold them.
void add_at(std::vector<float>& channel, std::size_t at, std::span<const float> samples, float gain);

// Pink noise (Paul Kellet's filter over white noise) of the given RMS.
std::vector<float> pink_noise(std::size_t samples, float rms, unsigned seed);

}  // namespace corvane::testing
