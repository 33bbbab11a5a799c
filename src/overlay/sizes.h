// The overlay window's sizes, in logical pixels. The pill widths match what
// the pill page draws for itself: 48 compact, 118 hovered while idle, 176
// while recording (hovered or not: the timer and Stop stay in sight).
#pragma once

namespace corvane::overlay {

struct Size {
  double width;
  double height;
};

inline constexpr Size kCreatedSize{40, 40};
inline constexpr Size kCompactPill{48, 48};
inline constexpr Size kIdlePill{118, 48};
inline constexpr Size kRecordingPill{176, 48};
inline constexpr Size kPanel{213, 187};

}  // namespace corvane::overlay
