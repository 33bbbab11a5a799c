// Writes a tiny whisper.cpp model with random weights in the legacy ggml
// file format (magic, hyper-parameters, mel filters, vocabulary, tensors):
// one encoder and one decoder layer with a state of 64, about 8 MB, loaded
// in a fraction of a second. It transcribes nonsense, but it runs the whole
// of whisper.cpp for real.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvane::testing {

void write_tiny_whisper_model(const std::filesystem::path& path, std::uint32_t seed = 1);

}  // namespace corvane::testing
