// Pure computation on the caller's thread; nothing shared.
//
// Output k sits at input position p = k * step. With q = p * 256 split into
// a whole part qf and a fraction, the two nearest table points are qf and
// qf + 1; table point qf covers the 256 input samples from floor(qf / 256) -
// 127 on with phase qf mod 256. Each table phase holds its taps in input
// order, so an output is one or two plain dot products of 256 contiguous
// floats. When step is a whole number (48 kHz to 16 kHz) every fraction is 0
// and every output uses phase 0: a fixed 256-tap filter. There, neighbouring
// outputs share their taps, so they are computed a few at a time: each tap
// block is loaded once for all of them. Each output still adds its products
// in exactly the same order as alone, so its bits do not change.
#include "transcribe/sinc_resampler.h"

#include <cmath>
#include <numbers>

namespace corvane::transcribe {

namespace {

constexpr std::size_t kTaps = SincResampler::kTaps;
constexpr std::size_t kPhases = SincResampler::kOversampling;
constexpr std::int64_t kHalf = static_cast<std::int64_t>(kTaps / 2);

// Windows of kTaps input samples start this far before the output position.
constexpr std::int64_t kLead = kHalf - 1;

double squared_blackman_harris(double x, double length) {
  constexpr double a = 0.35875, b = 0.48829, c = 0.14128, d = 0.01168;
  constexpr double two_pi = 2.0 * std::numbers::pi;
  double w = a - b * std::cos(two_pi * x / length) + c * std::cos(2.0 * two_pi * x / length) -
             d * std::cos(3.0 * two_pi * x / length);
  return w * w;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// Position of table point q (in 1/256 input samples): the first input sample
// of its window and its phase.
struct TablePoint {
  std::int64_t window_start;
  std::size_t phase;
};

TablePoint table_point(std::int64_t q) {
  return {(q >> 8) - kLead, static_cast<std::size_t>(q & 0xFF)};
}

std::int64_t whole_table_position(std::uint64_t k, double step) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(k) * step * static_cast<double>(kPhases)));
}

#if defined(__GNUC__)
using Float8 = float __attribute__((vector_size(32)));
// acc += x[0..8) * taps[0..8), with x at any float offset. The window is
// copied in rather than read through an aligned(4) vector type, which clang
// does not lower from 32 and so turns into faulting aligned loads.
[[gnu::always_inline]] inline void multiply_add(Float8& acc, const float* x, const float* taps) {
  Float8 window;
  __builtin_memcpy(&window, x, sizeof window);
  acc += window * *reinterpret_cast<const Float8*>(taps);
}

[[gnu::always_inline]] inline float dot(const float* x, const float* taps) {
  Float8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
  for (std::size_t i = 0; i < kTaps; i += 32) {
    multiply_add(a0, x + i, taps + i);
    multiply_add(a1, x + i + 8, taps + i + 8);
    multiply_add(a2, x + i + 16, taps + i + 16);
    multiply_add(a3, x + i + 24, taps + i + 24);
  }
  Float8 sum = (a0 + a1) + (a2 + a3);
  return ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
}

// Several outputs whose windows start `stride` samples apart, all with the
// same taps: dot() for each, every tap block loaded once for all of them.
// A 16-float accumulator is two of dot()'s 8-float ones side by side (lanes
// 0-7 a0 or a2, lanes 8-15 a1 or a3), each lane adding the same products in
// the same order, so every output has dot()'s bits.
using Float16 = float __attribute__((vector_size(64)));

// Copied in, like multiply_add's window, so no compiler assumes alignment.
// (Filled in place and taken by reference: a 64-byte vector returned or
// passed by value draws an ABI warning.)
[[gnu::always_inline]] inline void multiply_add16(Float16& acc, const float* x, const Float16& taps) {
  Float16 window;
  __builtin_memcpy(&window, x, sizeof window);
  acc += window * taps;
}

[[gnu::always_inline]] inline float lane_sum(const Float16& low, const Float16& high) {
  Float8 a0 = __builtin_shufflevector(low, low, 0, 1, 2, 3, 4, 5, 6, 7);
  Float8 a1 = __builtin_shufflevector(low, low, 8, 9, 10, 11, 12, 13, 14, 15);
  Float8 a2 = __builtin_shufflevector(high, high, 0, 1, 2, 3, 4, 5, 6, 7);
  Float8 a3 = __builtin_shufflevector(high, high, 8, 9, 10, 11, 12, 13, 14, 15);
  Float8 sum = (a0 + a1) + (a2 + a3);
  return ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
}

template <std::size_t G>
[[gnu::always_inline]] inline void dot_group(const float* x, std::size_t stride, const float* taps, float* out) {
  Float16 low[G] = {}, high[G] = {};
#pragma GCC unroll 8
  for (std::size_t i = 0; i < kTaps; i += 32) {
    Float16 t = *reinterpret_cast<const Float16*>(taps + i);
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) multiply_add16(low[g], x + g * stride + i, t);
    t = *reinterpret_cast<const Float16*>(taps + i + 16);
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) multiply_add16(high[g], x + g * stride + i + 16, t);
  }
#pragma GCC unroll 8
  for (std::size_t g = 0; g < G; ++g) out[g] = lane_sum(low[g], high[g]);
}
#else
inline float dot(const float* x, const float* taps) {
  float partial[8] = {};
  for (std::size_t i = 0; i < kTaps; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) partial[j] += x[i + j] * taps[i + j];
  }
  return ((partial[0] + partial[4]) + (partial[1] + partial[5])) + ((partial[2] + partial[6]) + (partial[3] + partial[7]));
}

template <std::size_t G>
inline void dot_group(const float* x, std::size_t stride, const float* taps, float* out) {
  for (std::size_t g = 0; g < G; ++g) out[g] = dot(x + g * stride, taps);
}
#endif

// Whether every output position is a whole input sample: the step is a
// whole number (exactly, as a double), so every fraction is 0.
bool whole_step(double step) { return step == std::floor(step) && step < 1e9; }

}  // namespace

struct alignas(64) Phase {
  float taps[kTaps];
};

struct SincResampler::Table {
  std::vector<Phase> phases;
};

namespace detail {

// Outputs first..last for a whole-number step: output k's window starts at
// k * stride - kLead, all with phase 0. Groups of G, then one at a time.
template <std::size_t G>
[[gnu::always_inline]] inline void render_whole_steps(const float* history, std::int64_t start, const float* taps,
                                                      std::size_t stride, std::uint64_t first, std::uint64_t last,
                                                      float* out) {
  auto window = [&](std::uint64_t k) { return history + (static_cast<std::int64_t>(k * stride) - kLead - start); };
  std::uint64_t k = first;
  for (; k + G - 1 <= last; k += G, out += G) dot_group<G>(window(k), stride, taps, out);
  for (; k <= last; ++k) *out++ = dot(window(k), taps);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// With AVX-512's 32 vector registers six outputs fit at once.
[[gnu::target("arch=x86-64-v4")]] void render_whole_steps_wide(const float* history, std::int64_t start,
                                                               const float* taps, std::size_t stride,
                                                               std::uint64_t first, std::uint64_t last, float* out) {
  render_whole_steps<6>(history, start, taps, stride, first, last, out);
}
#endif

// Outputs first..last (inclusive); `history` holds input from index `start`.
// Built twice on x86-64: for AVX2 machines and for the baseline. Not under
// ThreadSanitizer, whose instrumented resolver would run before its runtime
// has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
void render(const float* history, std::int64_t start, const Phase* phases, double step, std::uint64_t first,
            std::uint64_t last, float* out) {
  if (whole_step(step)) {
    const auto stride = static_cast<std::size_t>(step);
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    if (__builtin_cpu_supports("x86-64-v4")) {
      return render_whole_steps_wide(history, start, phases[0].taps, stride, first, last, out);
    }
#endif
    return render_whole_steps<3>(history, start, phases[0].taps, stride, first, last, out);
  }
  for (std::uint64_t k = first; k <= last; ++k) {
    double q = static_cast<double>(k) * step * static_cast<double>(kPhases);
    double whole = std::floor(q);
    float fraction = static_cast<float>(q - whole);
    TablePoint point = table_point(static_cast<std::int64_t>(whole));
    const float* x = history + (point.window_start - start);
    float value = dot(x, phases[point.phase].taps);
    if (fraction != 0.0f) {
      const float* next_x = point.phase + 1 == kPhases ? x + 1 : x;
      float next = dot(next_x, phases[(point.phase + 1) % kPhases].taps);
      value = (1.0f - fraction) * value + fraction * next;
    }
    *out++ = value;
  }
}

}  // namespace detail

SincResampler::SincResampler(double ratio, std::uint64_t input_length)
    : step_(1.0 / ratio),
      input_length_(input_length),
      output_count_(output_length(input_length, ratio)),
      table_(std::make_unique<Table>()),
      history_(static_cast<std::size_t>(kHalf), 0.0f),
      history_start_(-kHalf) {
  const std::size_t points = kTaps * kPhases;
  const double cutoff = ratio < 1.0 ? kCutoff * ratio : kCutoff;
  std::vector<double> kernel(points);
  double sum = 0.0;
  for (std::size_t x = 0; x < points; ++x) {
    double offset = (static_cast<double>(x) - static_cast<double>(points / 2)) / static_cast<double>(kPhases);
    kernel[x] = squared_blackman_harris(static_cast<double>(x), static_cast<double>(points)) * sinc(offset * cutoff);
    sum += kernel[x];
  }
  // Each phase sums to about 1: unity gain at 0 Hz.
  const double norm = sum / static_cast<double>(kPhases);
  table_->phases.resize(kPhases);
  for (std::size_t phase = 0; phase < kPhases; ++phase) {
    for (std::size_t i = 0; i < kTaps; ++i) {
      table_->phases[phase].taps[i] = static_cast<float>(kernel[phase + kPhases * (kTaps - 1 - i)] / norm);
    }
  }
}

SincResampler::~SincResampler() = default;

std::uint64_t SincResampler::output_length(std::uint64_t input_length, double ratio) {
  const double step = 1.0 / ratio;
  // The last output is the first whose position reaches this.
  const double end = static_cast<double>(input_length) - static_cast<double>(kHalf + 1) - std::ceil(step);
  if (end <= 0.0) return 0;
  auto count = static_cast<std::uint64_t>(std::ceil(end / step));
  while (count > 1 && static_cast<double>(count - 1) * step >= end) --count;
  while (static_cast<double>(count) * step < end) ++count;
  return count;
}

void SincResampler::push(std::span<const float> input, std::vector<float>& output) {
  history_.insert(history_.end(), input.begin(), input.end());
  received_ += input.size();
  produce(output);
}

void SincResampler::produce(std::vector<float>& output) {
  if (next_output_ > output_count_) return;
  // The last input sample any window may use, +1.
  const std::int64_t available = history_start_ + static_cast<std::int64_t>(history_.size());
  auto fits = [&](std::uint64_t k) {
    auto q = whole_table_position(k, step_);
    // One more sample when the second table point rolls over to the next one.
    return table_point(q).window_start + static_cast<std::int64_t>(kTaps) + 1 <= available;
  };
  std::uint64_t last = next_output_ - 1;
  if (received_ == input_length_) {
    last = output_count_;
  } else {
    // Estimate, then settle on the exact boundary.
    double reach = static_cast<double>(available - static_cast<std::int64_t>(kTaps) - 1 + kLead) / step_;
    last = reach < 1.0 ? 0 : std::min<std::uint64_t>(output_count_, static_cast<std::uint64_t>(reach));
    while (last >= next_output_ && !fits(last)) --last;
    while (last < output_count_ && fits(last + 1)) ++last;
  }
  if (last >= next_output_) {
    std::size_t begin = output.size();
    output.resize(begin + static_cast<std::size_t>(last - next_output_ + 1));
    detail::render(history_.data(), history_start_, table_->phases.data(), step_, next_output_, last,
                   output.data() + begin);
    next_output_ = last + 1;
  }
  // Keep only what the next window needs.
  if (next_output_ <= output_count_) {
    std::int64_t keep_from = table_point(whole_table_position(next_output_, step_)).window_start;
    if (keep_from > history_start_) {
      auto drop = static_cast<std::size_t>(std::min<std::int64_t>(keep_from - history_start_,
                                                                  static_cast<std::int64_t>(history_.size())));
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
      history_start_ += static_cast<std::int64_t>(drop);
    }
  } else {
    history_.clear();
    history_.shrink_to_fit();
  }
}

std::vector<float> SincResampler::resample(std::span<const float> input, double ratio) {
  SincResampler resampler(ratio, input.size());
  std::vector<float> output;
  output.reserve(static_cast<std::size_t>(resampler.output_length()));
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < input.size(); at += kPiece) {
    resampler.push(input.subspan(at, std::min(kPiece, input.size() - at)), output);
  }
  return output;
}

}  // namespace corvane::transcribe
