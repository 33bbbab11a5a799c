/*
 * Cuts audio that arrives 20 ms frame by 20 ms frame into utterances. Each push records the
 * frame's mask for the whole recording, appends its samples to the uncut window, and reruns
 * voiced_spans over the window's own masks. Only the first span is ever cut, and cutting drops the
 * window up to that span's end, so window_begin_ stays on a frame boundary.
 */
#include "transcribe/utterances.h"

#include <algorithm>

namespace corvane::transcribe {

namespace {

// 320 / 20 = 16 samples a millisecond. Padding and pause come to 4800 samples (15 frames) and the
// cap to 480000 (1500 frames), so every cut point lands on a frame boundary.
constexpr std::size_t kSamplesPerMs = kVoiceFrameSamples / kVoiceFrameMs;
constexpr std::size_t kPaddingSamples = kUtterancePaddingMs * kSamplesPerMs;
constexpr std::size_t kPauseSamples = kUtterancePauseMs * kSamplesPerMs;
constexpr std::size_t kMaxSamples = kMaxUtteranceMs * kSamplesPerMs;

}  // namespace

std::optional<Utterance> UtteranceCutter::push(std::uint8_t mask, std::span<const float> frame) {
  voice_.frames.push_back(mask);
  window_.insert(window_.end(), frame.begin(), frame.end());
  const std::size_t length = window_.size();

  VoiceActivity window_voice;
  window_voice.two_channel = voice_.two_channel;
  window_voice.frames.assign(voice_.frames.begin() + static_cast<std::ptrdiff_t>(window_begin_ / kVoiceFrameSamples),
                             voice_.frames.end());
  const auto spans = voiced_spans(window_voice, length, kUtterancePaddingMs, kUtterancePauseMs);
  if (spans.empty()) {
    // Only the padding a coming voice reaches back over is kept.
    if (length > kPaddingSamples) drop_front((length - kPaddingSamples) / kVoiceFrameSamples * kVoiceFrameSamples);
    return std::nullopt;
  }
  const SampleSpan first = spans.front();
  // A voiced frame from here on starts its span at least a padding back,
  // and joins the first one only within the pause.
  if (length > first.end + kPauseSamples + kPaddingSamples) return cut(first.begin, first.end);
  // A monologue is cut exactly at the cap; the audio after it stays in the window and starts the
  // next span.
  if (length - first.begin >= kMaxSamples) return cut(first.begin, first.begin + kMaxSamples);
  return std::nullopt;
}

// Skipped frames are added as silent masks. A frame_index behind the masks already held keeps them
// all, and pushing resumes at their end.
void UtteranceCutter::skip_to(std::size_t frame_index) {
  voice_.frames.resize(std::max(frame_index, voice_.frames.size()), 0);
  window_.clear();
  window_begin_ = voice_.frames.size() * kVoiceFrameSamples;
}

Utterance UtteranceCutter::cut(std::size_t begin, std::size_t end) {
  Utterance utterance{
      {window_begin_ + begin, window_begin_ + end},
      {window_.begin() + static_cast<std::ptrdiff_t>(begin), window_.begin() + static_cast<std::ptrdiff_t>(end)}};
  drop_front(end);
  return utterance;
}

void UtteranceCutter::drop_front(std::size_t samples) {
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(samples));
  window_begin_ += samples;
}

}  // namespace corvane::transcribe
