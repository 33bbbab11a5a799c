// Pure computation on the caller's thread; nothing shared.
//
// Output k sits at input position p = k * step. With q = p * 256 split into
// a whole part qf and a fraction, the two nearest table points are qf and
// qf + 1; table point qf covers the 256 input samples from floor(qf / 256) -
// 127 on with phase qf mod 256. Each table phase holds its taps in input
// order, so an output is one or two plain dot products of 256 contiguous
// floats. When step is a whole number (48 kHz to 16 kHz) every fraction is 0
// and every output uses phase 0: a fixed 256-tap filter. For the common
// whole steps the signal is then split into its phases and the outputs are
// computed a vector of them at a time (see sinc_dot_products.h), with the
// same bits as one at a time.
#include "transcribe/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "transcribe/sinc_dot_products.h"

namespace corvane::transcribe {

namespace {

constexpr std::size_t kTaps = SincResampler::kTaps;
static_assert(kTaps == sinc_dot::kTaps);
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

TablePoint table_point(std::int64_t q) { return {(q >> 8) - kLead, static_cast<std::size_t>(q & 0xFF)}; }

std::int64_t whole_table_position(std::uint64_t k, double step) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(k) * step * static_cast<double>(kPhases)));
}

// Whether every output position is a whole input sample: the step is a
// whole number (exactly, as a double), so every fraction is 0.
bool whole_step(double step) { return step == std::floor(step) && step < 1e9; }

// The whole steps computed a vector of outputs at a time (48 kHz, 32 kHz
// and 96 kHz to 16 kHz); 0 for every other step, computed one at a time.
std::size_t split_step(double step) {
  if (!whole_step(step)) return 0;
  const auto stride = static_cast<std::size_t>(step);
  return stride == 2 || stride == 3 || stride == 6 ? stride : 0;
}

// Floats render_split() needs for `count` outputs: their samples split into
// phases, each padded to whole vectors of up to 16 floats plus one spare,
// and room to start on a whole vector.
std::size_t split_scratch_length(std::size_t count, std::size_t stride) { return count * stride + kTaps + 64 * stride; }

}  // namespace

struct alignas(64) Phase {
  float taps[kTaps];
};

struct SincResampler::Table {
  std::vector<Phase> phases;
  // Room for render_split() to split the signal into phases.
  std::vector<float> scratch;
};

namespace detail {

using sinc_dot::dot;

#if defined(__GNUC__)
// Outputs first..last for the whole step S, B vectors of outputs at a time:
// the samples their windows reach are split into phases in `scratch`
// (split_scratch_length() floats), the remaining outputs one at a time.
template <class V, std::size_t S, std::size_t B>
[[gnu::always_inline]] inline void render_whole_steps(const float* history, std::int64_t start, const float* taps,
                                                      std::uint64_t first, std::uint64_t last, float* out,
                                                      float* scratch) {
  constexpr std::size_t group = B * sinc_dot::kLanes<V>;
  const float* x = history + (static_cast<std::int64_t>(first * S) - kLead - start);
  const auto count = static_cast<std::size_t>(last - first + 1);
  const std::size_t groups = count / group;
  if (groups > 0) {
    constexpr std::size_t N = sinc_dot::kLanes<V>;
    const std::size_t span = (groups * group - 1) * S + kTaps;
    // Each phase starts on a whole vector, with a vector to spare at its end.
    const std::size_t phase_length = ((span + S - 1) / S + 2 * N - 1) / N * N;
    float* aligned = scratch + (-reinterpret_cast<std::uintptr_t>(scratch) / sizeof(float) % N);
    float* phase[S];
    for (std::size_t r = 0; r < S; ++r) phase[r] = aligned + r * phase_length;
    sinc_dot::split_phases<V, S>(x, span, phase);
    for (std::size_t g = 0; g < groups; ++g) {
      const float* at[S];
#pragma GCC unroll 8
      for (std::size_t r = 0; r < S; ++r) at[r] = phase[r] + g * group;
      sinc_dot::whole_step_outputs<V, S, B>(at, taps, out + g * group);
    }
  }
  for (std::size_t k = groups * group; k < count; ++k) out[k] = dot(x + k * S, taps);
}

template <class V, std::size_t B>
[[gnu::always_inline]] inline void render_split_steps(std::size_t stride, const float* history, std::int64_t start,
                                                      const float* taps, std::uint64_t first, std::uint64_t last,
                                                      float* out, float* scratch) {
  switch (stride) {
    case 2: return render_whole_steps<V, 2, B>(history, start, taps, first, last, out, scratch);
    case 3: return render_whole_steps<V, 3, B>(history, start, taps, first, last, out, scratch);
    default: return render_whole_steps<V, 6, B>(history, start, taps, first, last, out, scratch);
  }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// AVX-512's 32 vector registers hold four 16-output vectors at once,
// AVX2's 16 two 8-output ones.
[[gnu::target("arch=x86-64-v4")]] void render_split_steps_avx512(std::size_t stride, const float* history,
                                                                 std::int64_t start, const float* taps,
                                                                 std::uint64_t first, std::uint64_t last, float* out,
                                                                 float* scratch) {
  render_split_steps<sinc_dot::Float16, 4>(stride, history, start, taps, first, last, out, scratch);
}

[[gnu::target("arch=x86-64-v3")]] void render_split_steps_avx2(std::size_t stride, const float* history,
                                                               std::int64_t start, const float* taps,
                                                               std::uint64_t first, std::uint64_t last, float* out,
                                                               float* scratch) {
  render_split_steps<sinc_dot::Float8, 2>(stride, history, start, taps, first, last, out, scratch);
}
#endif

// Outputs first..last (inclusive) for a step split_step() accepts, in the
// widest vectors this machine has; `history` holds input from index `start`.
void render_split(std::size_t stride, const float* history, std::int64_t start, const float* taps, std::uint64_t first,
                  std::uint64_t last, float* out, float* scratch) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (__builtin_cpu_supports("x86-64-v4")) {
    return render_split_steps_avx512(stride, history, start, taps, first, last, out, scratch);
  }
  if (__builtin_cpu_supports("x86-64-v3")) {
    return render_split_steps_avx2(stride, history, start, taps, first, last, out, scratch);
  }
#endif
#if defined(__GNUC__)
  render_split_steps<sinc_dot::Float4, 2>(stride, history, start, taps, first, last, out, scratch);
#else
  (void)scratch;
  for (std::uint64_t k = first; k <= last; ++k) {
    *out++ = dot(history + (static_cast<std::int64_t>(k * stride) - kLead - start), taps);
  }
#endif
}

// Outputs first..last (inclusive) for any step, one at a time.
// Built twice on x86-64: for AVX2 machines and for the baseline. Not under
// ThreadSanitizer, whose instrumented resolver would run before its runtime
// has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
void render_each(const float* history, std::int64_t start, const Phase* phases, double step, std::uint64_t first,
                 std::uint64_t last, float* out) {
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
  const std::size_t centre = points / 2;
  for (std::size_t x = 0; x < points; ++x) {
    double offset = (static_cast<double>(x) - static_cast<double>(centre)) / static_cast<double>(kPhases);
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
  const auto input_start = static_cast<std::int64_t>(received_);
  if (next_output_ > output_count_) {
    received_ += input.size();
    history_start_ = static_cast<std::int64_t>(received_);
    return;
  }
  // Windows that begin before this input reach at most kTaps + 1 samples
  // into it: those samples join the history. Later windows lie wholly in
  // the input and are read where it is, so of the rest only the tail the
  // next windows need is copied.
  const auto bridge = input.first(std::min(input.size(), kTaps + 1));
  const auto rest = input.subspan(bridge.size());
  history_.insert(history_.end(), bridge.begin(), bridge.end());
  received_ += bridge.size();
  produce(history_, history_start_, output);
  if (!rest.empty() && next_window_start() >= input_start) {
    received_ += rest.size();
    produce(input, input_start, output);
    keep_for_next_windows(input, input_start);
  } else {
    if (!rest.empty()) {
      history_.insert(history_.end(), rest.begin(), rest.end());
      received_ += rest.size();
      produce(history_, history_start_, output);
    }
    keep_for_next_windows(history_, history_start_);
  }
}

std::int64_t SincResampler::next_window_start() const {
  return table_point(whole_table_position(next_output_, step_)).window_start;
}

void SincResampler::produce(std::span<const float> samples, std::int64_t start, std::vector<float>& output) {
  if (next_output_ > output_count_) return;
  // The last input sample any window may use, +1.
  const std::int64_t available = start + static_cast<std::int64_t>(samples.size());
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
  if (last < next_output_) return;
  std::size_t begin = output.size();
  const auto count = static_cast<std::size_t>(last - next_output_ + 1);
  output.resize(begin + count);
  if (const std::size_t stride = split_step(step_)) {
    table_->scratch.resize(std::max(table_->scratch.size(), split_scratch_length(count, stride)));
    detail::render_split(stride, samples.data(), start, table_->phases[0].taps, next_output_, last,
                         output.data() + begin, table_->scratch.data());
  } else {
    detail::render_each(samples.data(), start, table_->phases.data(), step_, next_output_, last, output.data() + begin);
  }
  next_output_ = last + 1;
}

void SincResampler::keep_for_next_windows(std::span<const float> samples, std::int64_t start) {
  const std::int64_t end = start + static_cast<std::int64_t>(samples.size());
  if (next_output_ > output_count_) {
    history_.clear();
    history_.shrink_to_fit();
    history_start_ = end;
    return;
  }
  const std::int64_t from = std::clamp(next_window_start(), start, end);
  const auto dropped = static_cast<std::ptrdiff_t>(from - start);
  if (samples.data() == history_.data()) {
    history_.erase(history_.begin(), history_.begin() + dropped);
  } else {
    history_.assign(samples.begin() + dropped, samples.end());
  }
  history_start_ = from;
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
