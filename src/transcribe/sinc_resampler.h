// A band-limited windowed-sinc resampler for one channel: 256 taps, a table
// oversampled 256-fold (65536 points), squared Blackman-Harris window, cutoff
// 0.95 of the Nyquist frequency (scaled by the ratio when downsampling),
// linear interpolation between the two nearest table points.
//
// The signal is treated as one block of known length N and is not flushed:
// output k (from 1) is the filtered signal at input position k / ratio, with
// silence before the first input sample, for k = 1, 2, ... up to and
// including the first k whose position reaches N - 129 - ceil(1 / ratio).
// The signal may still arrive in pieces: each push hands out every output
// its samples complete, and the outputs are the same however it is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvane::transcribe {

class SincResampler {
 public:
  static constexpr std::size_t kTaps = 256;
  static constexpr std::size_t kOversampling = 256;
  static constexpr double kCutoff = 0.95;

  // `ratio` is the output rate divided by the input rate (positive).
  SincResampler(double ratio, std::uint64_t input_length);
  ~SincResampler();
  SincResampler(const SincResampler&) = delete;
  SincResampler& operator=(const SincResampler&) = delete;

  static std::uint64_t output_length(std::uint64_t input_length, double ratio);
  std::uint64_t output_length() const { return output_count_; }

  // The next samples of the signal (at most input_length in all); appends
  // the outputs they complete to `output`.
  void push(std::span<const float> input, std::vector<float>& output);

  // The whole signal at once.
  static std::vector<float> resample(std::span<const float> input, double ratio);

 private:
  // Appends the outputs whose windows lie in `samples`, input from index
  // `start` on.
  void produce(std::span<const float> samples, std::int64_t start, std::vector<float>& output);
  // Makes the history the part of `samples` the windows still to come need.
  void keep_for_next_windows(std::span<const float> samples, std::int64_t start);
  std::int64_t next_window_start() const;

  double step_;  // input samples per output sample
  std::uint64_t input_length_;
  std::uint64_t output_count_;
  std::uint64_t received_ = 0;
  std::uint64_t next_output_ = 1;
  // kOversampling phases of kTaps taps each, phase-major, 64-byte aligned,
  // and working room for the whole-step loops.
  struct Table;
  std::unique_ptr<Table> table_;
  // Input samples from absolute index history_start_ up to the last one
  // received (negative indices are the silence before the signal).
  std::vector<float> history_;
  std::int64_t history_start_;
};

}  // namespace corvane::transcribe
