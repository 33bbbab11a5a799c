// Speech for tests of the two recorded channels, made on the spot rather
// than recorded: sentences spoken by espeak-ng in two clearly different
// voices, converted to 16 kHz mono by sox, and the far end's sentences also
// as a small room plays them back (sox's reverberation), which is what a
// laptop's microphone picks up from its own speakers. Made once per test
// binary in a scratch folder.
#pragma once

#include <vector>

namespace corvane::testing {

struct CallVoices {
  std::vector<std::vector<float>> local;              // the user at the microphone
  std::vector<std::vector<float>> remote;             // the far end, as the system channel has it
  std::vector<std::vector<float>> remote_in_the_room; // the same, reverberated by the room
};

// Throws when espeak-ng or sox is missing or fails.
const CallVoices& call_voices();

// Pink noise (Paul Kellet's filter over white noise) of the given RMS.
std::vector<float> pink_noise(std::size_t samples, float rms, unsigned seed);

}  // namespace corvane::testing
