// Writes a tiny whisper.cpp model with random weights in the legacy ggml
// file format (magic, hyper-parameters, mel filters, vocabulary, tensors):
// one encoder and one decoder layer with a state of 64, about 8 MB, loaded
// in a fraction of a second. It transcribes nonsense, but it runs the whole
// of whisper.cpp for real.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

void write_tiny_whisper_model(const std::filesystem::path& path, std::uint32_t seed = 1);

// The same writer for a model of another size, for measurements: whisper.cpp
// spends the same time on random weights as on trained ones.
struct WhisperShape {
  std::int32_t state;
  std::int32_t heads;
  std::int32_t layers;
};
inline constexpr WhisperShape kTinyTestShape{64, 1, 1};
inline constexpr WhisperShape kTinyShape{384, 6, 4};  // the published "tiny" model (about 75 MB)
inline constexpr WhisperShape kBaseShape{512, 8, 6};  // the published "base" model (about 140 MB)

// `vocabulary`: the text tokens' bytes by id (a real tokenizer's, so that
// whisper.cpp tokenizes and writes real words); empty, made-up words.
void write_whisper_model(const std::filesystem::path& path, WhisperShape shape, std::uint32_t seed = 1,
                         const std::vector<std::string>& vocabulary = {});

}  // namespace corvane::testing
