// The resampler's inner loops: 256-tap dot products of the signal with one
// table phase, alone or for many outputs at once. Included only by
// sinc_resampler.cpp, which builds them once per instruction set.
//
// Every form adds the same products in the same order as dot(), so an
// output has the same bits whichever form computed it: 32 running sums,
// tap i going to sum i mod 32 in tap order, joined by one fixed tree.
#pragma once

#include <cstddef>
#include <utility>

namespace corvane::transcribe::sinc_dot {

inline constexpr std::size_t kTaps = 256;

#if defined(__GNUC__)
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));

template <class V>
inline constexpr std::size_t kLanes = sizeof(V) / sizeof(float);

// acc += x[0..lanes) * factor, with x at any float offset. The window is
// copied in rather than read through an under-aligned vector type, which
// clang does not honour and turns into faulting aligned loads. (Vectors are
// filled in place and taken by reference throughout: a 64-byte vector
// returned or passed by value draws an ABI warning.)
template <class V>
[[gnu::always_inline]] inline void multiply_add(V& acc, const float* x, const V& factor) {
  V window;
  __builtin_memcpy(&window, x, sizeof window);
  acc += window * factor;
}

// The running sums as four 8-float vectors (a0 holds sums 0-7, a1 8-15, ...).
[[gnu::always_inline]] inline float dot(const float* x, const float* taps) {
  Float8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
  for (std::size_t i = 0; i < kTaps; i += 32) {
    multiply_add(a0, x + i, *reinterpret_cast<const Float8*>(taps + i));
    multiply_add(a1, x + i + 8, *reinterpret_cast<const Float8*>(taps + i + 8));
    multiply_add(a2, x + i + 16, *reinterpret_cast<const Float8*>(taps + i + 16));
    multiply_add(a3, x + i + 24, *reinterpret_cast<const Float8*>(taps + i + 24));
  }
  Float8 sum = (a0 + a1) + (a2 + a3);
  return ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
}

// Outputs a whole step S apart, one output per vector lane. With the signal
// split into its S phases (phase r holding samples r, r + S, r + 2S, ... of
// the first output's window), the samples tap i meets in consecutive outputs
// are consecutive in phase i mod S: one vector of them serves a vector of
// outputs, and each tap is broadcast once for B vectors of outputs. dot()'s final tree,
// ((s0 + s4) + (s1 + s5)) + ((s2 + s6) + (s3 + s7)) with s_j joining sums
// j, j + 8, j + 16 and j + 24, is built pair by pair to keep few registers.

template <class V, std::size_t D, std::size_t... J>
[[gnu::always_inline]] inline void shifted(const V& low, const V& high, V& out, std::index_sequence<J...>) {
  out = __builtin_shufflevector(low, high, (J + D)...);
}

#if defined(__x86_64__) && !defined(__clang__)
// valignd, which GCC does not choose for the shuffle above: it picks
// vpermt2ps, which needs an index vector and overwrites an operand.
template <std::size_t D>
[[gnu::always_inline]] inline void shifted16(const Float16& low, const Float16& high, Float16& out) {
  if constexpr (D == 0) {
    out = low;
  } else {
    asm("valignd %3, %1, %2, %0" : "=v"(out) : "v"(low), "v"(high), "i"(D));
  }
}
#endif

// acc += tap I times the sample it meets, for B vectors of outputs. Those
// samples are a lane-width run of phase I mod S at an offset that is
// seldom a whole vector, so they are shifted out of aligned loads (one
// more than B) rather than loaded across cache lines.
template <class V, std::size_t S, std::size_t B, std::size_t I>
[[gnu::always_inline]] inline void add_tap(const float* const* phase, const float* taps, V (&acc)[B]) {
  constexpr std::size_t N = kLanes<V>;
  constexpr std::size_t q = I / S;
  const V tap = taps[I] - V{};  // a broadcast: x - 0 is x, -0 included
  const float* base = phase[I % S] + q / N * N;
  V chunk[B + 1];
#pragma GCC unroll 8
  for (std::size_t v = 0; v <= B; ++v) __builtin_memcpy(&chunk[v], base + v * N, sizeof(V));
#pragma GCC unroll 8
  for (std::size_t b = 0; b < B; ++b) {
    V window;
#if defined(__x86_64__) && !defined(__clang__)
    if constexpr (N == 16) {
      shifted16<q % N>(chunk[b], chunk[b + 1], window);
    } else
#endif
      shifted<V, q % N>(chunk[b], chunk[b + 1], window, std::make_index_sequence<N>{});
    acc[b] += window * tap;
  }
}

// s_J for B vectors of outputs: its four running sums, tap by tap in order.
template <class V, std::size_t S, std::size_t B, std::size_t J, std::size_t... T>
[[gnu::always_inline]] inline void joined_sums(const float* const* phase, const float* taps, V (&s)[B],
                                               std::index_sequence<T...>) {
  V acc[4][B] = {};
  (add_tap<V, S, B, J + 8 * (T % 4) + 32 * (T / 4)>(phase, taps, acc[T % 4]), ...);
#pragma GCC unroll 8
  for (std::size_t b = 0; b < B; ++b) s[b] = (acc[0][b] + acc[1][b]) + (acc[2][b] + acc[3][b]);
}

// pair = s_J + s_{J+4} for B vectors of outputs.
template <class V, std::size_t S, std::size_t B, std::size_t J>
[[gnu::always_inline]] inline void sums_pair(const float* const* phase, const float* taps, V (&pair)[B]) {
  V low[B], high[B];
  joined_sums<V, S, B, J>(phase, taps, low, std::make_index_sequence<32>{});
  joined_sums<V, S, B, J + 4>(phase, taps, high, std::make_index_sequence<32>{});
#pragma GCC unroll 8
  for (std::size_t b = 0; b < B; ++b) pair[b] = low[b] + high[b];
}

// B * lanes consecutive outputs into `out`; `phase[r]` points at the first
// output's sample in phase r.
template <class V, std::size_t S, std::size_t B>
[[gnu::always_inline]] inline void whole_step_outputs(const float* const* phase, const float* taps, float* out) {
  constexpr std::size_t N = kLanes<V>;
  V p0[B], p1[B], left[B];
  sums_pair<V, S, B, 0>(phase, taps, p0);
  sums_pair<V, S, B, 1>(phase, taps, p1);
#pragma GCC unroll 8
  for (std::size_t b = 0; b < B; ++b) left[b] = p0[b] + p1[b];
  sums_pair<V, S, B, 2>(phase, taps, p0);
  sums_pair<V, S, B, 3>(phase, taps, p1);
#pragma GCC unroll 8
  for (std::size_t b = 0; b < B; ++b) {
    V sum = left[b] + (p0[b] + p1[b]);
    __builtin_memcpy(out + b * N, &sum, sizeof sum);
  }
}

// Splits x[0..length) into its S phases: phase[r][m] = x[m * S + r]. Each
// lane-wide run of a phase is gathered by shuffles from S loaded vectors:
// the lanes found in the first two at once, then those in each later one.
template <class V, std::size_t S, std::size_t R, std::size_t... J>
[[gnu::always_inline]] inline void first_lanes(const V& in0, const V& in1, V& out, std::index_sequence<J...>) {
  constexpr std::size_t N = kLanes<V>;
  out = __builtin_shufflevector(in0, in1, (J * S + R < 2 * N ? J * S + R : 0)...);
}

template <class V, std::size_t S, std::size_t R, std::size_t From, std::size_t... J>
[[gnu::always_inline]] inline void later_lanes(const V& in, V& out, std::index_sequence<J...>) {
  constexpr std::size_t N = kLanes<V>;
  out = __builtin_shufflevector(out, in, ((J * S + R) / N == From ? N + (J * S + R) % N : J)...);
}

template <class V, std::size_t S, std::size_t R, std::size_t... Later>
[[gnu::always_inline]] inline void store_phase(const V (&in)[S], float* to, std::index_sequence<Later...>) {
  V out;
  first_lanes<V, S, R>(in[0], in[1], out, std::make_index_sequence<kLanes<V>>{});
  (later_lanes<V, S, R, Later + 2>(in[Later + 2], out, std::make_index_sequence<kLanes<V>>{}), ...);
  __builtin_memcpy(to, &out, sizeof out);
}

template <class V, std::size_t S, std::size_t... R>
[[gnu::always_inline]] inline void store_phases(const V (&in)[S], float* const* phase, std::size_t m,
                                                std::index_sequence<R...>) {
  (store_phase<V, S, R>(in, phase[R] + m, std::make_index_sequence<S - 2>{}), ...);
}

template <class V, std::size_t S>
[[gnu::always_inline]] inline void split_phases(const float* x, std::size_t length, float* const* phase) {
  static_assert(S >= 2);
  constexpr std::size_t N = kLanes<V>;
  std::size_t m = 0;
  for (; (m + N) * S <= length; m += N) {
    V in[S];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < S; ++v) __builtin_memcpy(&in[v], x + m * S + v * N, sizeof(V));
    store_phases<V, S>(in, phase, m, std::make_index_sequence<S>{});
  }
  for (; m * S < length; ++m) {
    for (std::size_t r = 0; r < S && m * S + r < length; ++r) phase[r][m] = x[m * S + r];
  }
}

#else
inline float dot(const float* x, const float* taps) {
  float partial[8] = {};
  for (std::size_t i = 0; i < kTaps; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) partial[j] += x[i + j] * taps[i + j];
  }
  return ((partial[0] + partial[4]) + (partial[1] + partial[5])) +
         ((partial[2] + partial[6]) + (partial[3] + partial[7]));
}
#endif

}  // namespace corvane::transcribe::sinc_dot
