/*
 * Writes a small, randomly weighted speech model in the ggml layout read by whisper.cpp. The file
 * holds a header of hyperparameters, a mel filter bank and a vocabulary, then each tensor as its
 * dimension count, name length, type, shape, name and data. The same seed gives the same bytes,
 * because all weights come from one mt19937 stream drawn in tensor order. write_tiny_whisper_model
 * uses kTinyTestShape, while write_whisper_model takes the shape and optional words for the first
 * tokens.
 */
#include "support/tiny_whisper_model.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

namespace {

constexpr std::int32_t kVocab = 51865;         // a multilingual model
constexpr std::int32_t kStoredTokens = 50257;  // the text tokens; whisper.cpp adds the special ones
constexpr std::int32_t kAudioContext = 1500;
constexpr std::int32_t kTextContext = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFftBins = 201;
constexpr std::int32_t kTypeF32 = 0;
constexpr std::int32_t kTypeF16 = 1;

class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot create " + path.string());
  }
  // Values are written in host byte order, without swapping.
  void i32(std::int32_t value) { raw(&value, sizeof value); }
  void f32(float value) { raw(&value, sizeof value); }
  void f16(std::uint16_t bits) { raw(&bits, sizeof bits); }
  void bytes(const std::string& text) { raw(text.data(), text.size()); }
  // Closing flushes the stream, so a write error that only shows at the flush still throws here.
  void finish() {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write the model");
  }

 private:
  void raw(const void* data, std::size_t size) {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ofstream out_;
};

// IEEE half precision of a small float (round to nearest; tiny values flush to zero).
std::uint16_t to_half(float value) {
  // Rebiases the float exponent (bias 127) to the half exponent (bias 15) and keeps the top 10 of
  // the 23 mantissa bits. E.g. 1.0f has exponent 127, which becomes 15, giving the bits 0x3C00.
  auto bits = std::bit_cast<std::uint32_t>(value);
  std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  // Values below the half's normal range, subnormals included, become a signed zero.
  if (exponent <= 0) return sign;
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7BFF);
  std::uint32_t half = static_cast<std::uint32_t>(exponent) << 10 | mantissa >> 13;
  // Tests the highest dropped mantissa bit. A carry out of the mantissa moves into the exponent,
  // which is still the correctly rounded value.
  if (mantissa & 0x1000) ++half;  // round half up
  return static_cast<std::uint16_t>(sign | half);
}

}  // namespace

void write_tiny_whisper_model(const std::filesystem::path& path, std::uint32_t seed) {
  write_whisper_model(path, kTinyTestShape, seed);
}

void write_whisper_model(const std::filesystem::path& path, WhisperShape size, std::uint32_t seed,
                         const std::vector<std::string>& vocabulary) {
  const std::int32_t state = size.state;
  const std::int32_t heads = size.heads;
  const std::int32_t layers = size.layers;
  std::mt19937 random(seed);
  // Small weights, with a standard deviation of 0.05.
  std::normal_distribution<float> weight(0.0f, 0.05f);
  Writer out(path);

  out.i32(0x67676d6c);  // "ggml"
  // The audio and text settings share the same state, heads and layers; the last value marks the
  // model's weights as f16.
  for (std::int32_t value :
       {kVocab, kAudioContext, state, heads, layers, kTextContext, state, heads, layers, kMels, kTypeF16}) {
    out.i32(value);
  }

  // Triangular mel filters over the 201 bins of a 400-point FFT.
  out.i32(kMels);
  out.i32(kFftBins);
  for (int mel = 0; mel < kMels; ++mel) {
    // Filter mel peaks at bin 1+2.4*mel and falls to zero 2.4 bins to either side. E.g. mel 10
    // peaks at bin 25 and gives nonzero weight to bins 23 through 27, with 1-2/2.4, about 0.17, at
    // bin 23.
    const double centre = 1.0 + mel * 2.4;
    for (int bin = 0; bin < kFftBins; ++bin) {
      out.f32(static_cast<float>(std::max(0.0, 1.0 - std::abs(bin - centre) / 2.4)));
    }
  }

  // Made up, token 0 is " " (suppress_blank looks it up); the others are words.
  out.i32(kStoredTokens);
  // The caller's words fill the first places. Past them, token 0 is a space and token n is " w"
  // followed by n, e.g. " w7".
  for (std::int32_t token = 0; token < kStoredTokens; ++token) {
    const auto at = static_cast<std::size_t>(token);
    std::string text = at < vocabulary.size() ? vocabulary[at]
                       : token == 0           ? std::string(" ")
                                              : " w" + std::to_string(token);
    // Each entry is its byte length followed by its bytes, with no terminator.
    out.i32(static_cast<std::int32_t>(text.size()));
    out.bytes(text);
  }

  // Shapes in ggml order (fastest dimension first).
  auto tensor = [&](const std::string& name, std::vector<std::int32_t> shape, std::int32_t type, char fill) {
    out.i32(static_cast<std::int32_t>(shape.size()));
    out.i32(static_cast<std::int32_t>(name.size()));
    out.i32(type);
    // count is the product of the dimensions, e.g. {3, 80, 64} gives 15360 values.
    std::int64_t count = 1;
    for (auto dimension : shape) {
      out.i32(dimension);
      count *= dimension;
    }
    out.bytes(name);
    for (std::int64_t i = 0; i < count; ++i) {
      // 'r' draws from the shared normal stream, '1' writes ones and any other fill writes zeros.
      // F16 tensors are packed through to_half.
      float value = fill == 'r' ? weight(random) : fill == '1' ? 1.0f : 0.0f;
      if (type == kTypeF16)
        out.f16(to_half(value));
      else
        out.f32(value);
    }
  };
  // Layer norms get f32 weights of one and biases of zero.
  auto norm = [&](const std::string& name) {
    tensor(name + ".weight", {state}, kTypeF32, '1');
    tensor(name + ".bias", {state}, kTypeF32, '0');
  };
  // Weights are random f16 with shape {in, out_size}; biases, when present, are f32 zeros.
  auto linear = [&](const std::string& name, std::int32_t in, std::int32_t out_size, bool bias = true) {
    tensor(name + ".weight", {in, out_size}, kTypeF16, 'r');
    if (bias) tensor(name + ".bias", {out_size}, kTypeF32, '0');
  };
  auto attention = [&](const std::string& name) {
    linear(name + ".query", state, state);
    // The key projection is written without a bias, so no key.bias tensor appears.
    linear(name + ".key", state, state, false);
    linear(name + ".value", state, state);
    linear(name + ".out", state, state);
  };
  auto mlp = [&](const std::string& name) {
    linear(name + ".0", state, 4 * state);
    linear(name + ".2", 4 * state, state);
  };

  // Tensors are written in this order, and random draws follow the same order, so moving or adding
  // a tensor changes every weight after it.
  tensor("encoder.positional_embedding", {state, kAudioContext}, kTypeF32, 'r');
  tensor("encoder.conv1.weight", {3, kMels, state}, kTypeF16, 'r');
  tensor("encoder.conv1.bias", {1, state}, kTypeF32, '0');
  tensor("encoder.conv2.weight", {3, state, state}, kTypeF16, 'r');
  tensor("encoder.conv2.bias", {1, state}, kTypeF32, '0');
  norm("encoder.ln_post");
  for (int layer = 0; layer < layers; ++layer) {
    const std::string block = "encoder.blocks." + std::to_string(layer);
    norm(block + ".mlp_ln");
    mlp(block + ".mlp");
    norm(block + ".attn_ln");
    attention(block + ".attn");
  }

  tensor("decoder.positional_embedding", {state, kTextContext}, kTypeF32, 'r');
  // One embedding row for each of the kVocab tokens, including those beyond the stored vocabulary.
  tensor("decoder.token_embedding.weight", {state, kVocab}, kTypeF16, 'r');
  norm("decoder.ln");
  for (int layer = 0; layer < layers; ++layer) {
    const std::string block = "decoder.blocks." + std::to_string(layer);
    norm(block + ".mlp_ln");
    mlp(block + ".mlp");
    norm(block + ".attn_ln");
    attention(block + ".attn");
    norm(block + ".cross_attn_ln");
    attention(block + ".cross_attn");
  }
  // Throws if any write to the file failed.
  out.finish();
}

}  // namespace corvane::testing
