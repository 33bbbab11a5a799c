/*
 * Turns raw transcription pieces into cleaned, labelled segments. rejoin_split_characters moves
 * the bytes of a UTF-8 character cut at a segment boundary into the next segment, then repairs any
 * text that is still invalid. clean_segment_text strips the speaker-turn markers and trims Unicode
 * white space. label_segments maps each piece's times through a SpanClock, asks the voice timeline
 * for a side when one is given, and otherwise numbers speakers in order. label_from_channels
 * compares each channel's mean energy over a segment with that channel's mean over the whole
 * recording.
 */
#include "transcribe/speakers.h"

#include <algorithm>

#include "util/utf8.h"

namespace corvane::transcribe {

namespace {

constexpr std::string_view kSpeakerTurn = "[SPEAKER_TURN]";
// A channel whose whole-recording mean is below this counts as silent, and the segment goes to the
// other side without comparing energies.
constexpr double kSilentBaseline = 0.0001;
// Each energy frame covers this long, starting at its time_ms; the overlap test uses it.
constexpr std::int64_t kFrameMs = 100;

// Length of the Unicode white-space character that `text` starts with, 0 if none.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(0);
  // Tab through carriage return (0x09-0x0D) and the space are single bytes.
  if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() >= 3) {
    unsigned char second = byte(1), third = byte(2);
    if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
    if (first == 0xE2 && second == 0x80 && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF)) {
      return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
    if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that `text` ends with, 0 if none.
std::size_t trailing_space(std::string_view text) {
  // A suffix is one whole white-space character only if leading_space consumes exactly all of it.
  // For "a\xC2\xA0", length 1 gives 0 and length 2 gives 2.
  for (std::size_t length = 1; length <= std::min<std::size_t>(3, text.size()); ++length) {
    if (leading_space(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

ChannelBaselines channel_baselines(std::span<const EnergyFrame> frames) {
  if (frames.empty()) return {};
  double mic = 0.0, system = 0.0;
  for (const auto& frame : frames) {
    mic += frame.mic_rms;
    system += frame.system_rms;
  }
  const auto count = static_cast<double>(frames.size());
  return {mic / count, system / count};
}

std::string label_from_channels(std::span<const EnergyFrame> frames, const ChannelBaselines& baselines,
                                std::int64_t start_ms, std::int64_t end_ms) {
  if (frames.empty()) return "You";
  // Frames overlap the segment when they start before its end and end after its start.
  auto first = std::partition_point(frames.begin(), frames.end(),
                                    [&](const EnergyFrame& frame) { return frame.time_ms + kFrameMs <= start_ms; });
  auto last =
      std::partition_point(first, frames.end(), [&](const EnergyFrame& frame) { return frame.time_ms < end_ms; });
  if (first == last) return "You";

  // The system check comes first, so when both channels are silent the result is "You".
  if (baselines.system < kSilentBaseline) return "You";
  if (baselines.mic < kSilentBaseline) return "Other";
  double mic = 0.0, system = 0.0;
  for (auto frame = first; frame != last; ++frame) {
    mic += frame->mic_rms;
    system += frame->system_rms;
  }
  const auto count = static_cast<double>(last - first);
  // Each channel is scaled by its own baseline, so a channel that is louder overall does not win
  // by default. Mic 0.02/0.01 = 2 beats system 0.03/0.02 = 1.5, giving "You"; ties also give
  // "You".
  const double mic_ratio = mic / count / baselines.mic;
  const double system_ratio = system / count / baselines.system;
  return system_ratio > mic_ratio ? "Other" : "You";
}

void rejoin_split_characters(std::vector<RawSegment>& raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string& text = raw[i].text;
    if (i + 1 < raw.size()) {
      // The incomplete tail moves to the front of the next segment before the validity check, so
      // the split character is rebuilt there. The last segment keeps its tail and is decoded
      // lossily.
      std::size_t tail = util::incomplete_tail_length(text);
      raw[i + 1].text.insert(0, text, text.size() - tail, tail);
      text.resize(text.size() - tail);
    }
    if (!util::is_valid_utf8(text)) text = util::decode_utf8_lossy(text);
  }
}

std::string clean_segment_text(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  while (!text.empty()) {
    // Every marker is removed and the text around it is joined directly, with no space added.
    auto mark = text.find(kSpeakerTurn);
    cleaned.append(text.substr(0, mark));
    if (mark == std::string_view::npos) break;
    text.remove_prefix(mark + kSpeakerTurn.size());
  }
  std::string_view trimmed = cleaned;
  while (std::size_t length = leading_space(trimmed)) trimmed.remove_prefix(length);
  while (std::size_t length = trailing_space(trimmed)) trimmed.remove_suffix(length);
  return std::string(trimmed);
}

std::vector<Segment> label_segments(std::span<const RawSegment> raw, const VoiceActivity* voice,
                                    std::span<const SampleSpan> spans) {
  std::vector<Segment> segments;
  const SpanClock clock(spans);
  int speaker = 1;
  for (const auto& piece : raw) {
    std::string text = clean_segment_text(piece.text);
    if (text.empty()) continue;
    Segment segment{std::move(text), std::nullopt, clock.start_ms(piece.t0 * 10), clock.end_ms(piece.t1 * 10)};
    if (voice) {
      auto side = label_from_timeline(*voice, segment.start_ms, segment.end_ms);
      // A segment with no side from the timeline is dropped entirely.
      if (!side) continue;
      if (voice->two_channel) segment.speaker = std::move(*side);
    }
    if (!segment.speaker) {
      segment.speaker = "Speaker " + std::to_string(speaker);
      // The number advances after a segment flagged speaker_turn_next, so the following unlabelled
      // segment gets the next speaker.
      if (piece.speaker_turn_next) ++speaker;
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

}  // namespace corvane::transcribe
