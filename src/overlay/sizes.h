// The overlay window's sizes, in logical pixels. The pill widths match what
// the pill page draws for itself: 48 compact, 118 hovered while idle, 160
// hovered while recording.
#pragma once

namespace corvane::overlay {

struct Size {
  double width;
  double height;
};

inline constexpr Size kCreatedSize{40, 40};
inline constexpr Size kCompactPill{48, 48};
inline constexpr Size kIdlePill{118, 48};
inline constexpr Size kRecordingPill{160, 48};
inline constexpr Size kPanel{213, 187};

}  // namespace corvane::overlay
