import type { KeyboardEvent } from "react";

export type TabOrientation = "horizontal" | "vertical";

const STEPS: Record<TabOrientation, Record<string, number>> = {
  horizontal: { ArrowRight: 1, ArrowLeft: -1 },
  vertical: { ArrowDown: 1, ArrowUp: -1 },
};

// The tab a key moves to from `index` in a list of `count`, wrapping at
// either end; null for a key that does not move.
export function tabAfterKey(key: string, index: number, count: number, orientation: TabOrientation): number | null {
  if (count === 0) return null;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  const step = STEPS[orientation][key];
  return step === undefined ? null : (index + step + count) % count;
}

// A tab list's keys: the arrows (and Home, End) select the next tab and take
// the focus with them. Only the selected tab is in the Tab order, so Tab
// leaves the list for its panel.
export function onTabListKey<T>(
  ids: readonly T[],
  selected: T,
  select: (id: T) => void,
  orientation: TabOrientation,
): (event: KeyboardEvent<HTMLElement>) => void {
  return (event) => {
    const next = tabAfterKey(event.key, ids.indexOf(selected), ids.length, orientation);
    if (next === null) return;
    event.preventDefault();
    select(ids[next]!);
    event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };
}
