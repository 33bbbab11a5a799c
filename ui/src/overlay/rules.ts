// The pill's geometry and pointer rules, apart from React so they can be
// checked alone. The window sizes the core applies match these widths.

export const PILL_COMPACT_WIDTH = 48;
export const PILL_IDLE_WIDTH = 118;
export const PILL_ACTIVE_WIDTH = 176;
// As long as the pill's own width animation: the window shrinks after it.
export const COMPACT_DELAY_MS = 280;
// A press on the logo that moves further than this is a drag, not a click.
export const DRAG_THRESHOLD_PX = 3;

// How long the pill says a stopped recording was saved.
export const SAVED_NOTICE_MS = 2500;

// While a recording runs (and for the moment after it that says it was
// saved) the pill stays wide, its timer and Stop in sight without hovering;
// otherwise it folds to the logo until the pointer comes near.
export function pillWidth(hovered: boolean, active: boolean, saved = false): number {
  if (active || saved) return PILL_ACTIVE_WIDTH;
  return hovered ? PILL_IDLE_WIDTH : PILL_COMPACT_WIDTH;
}

export interface Point {
  x: number;
  y: number;
}

export function movedBeyondThreshold(start: Point, now: Point): boolean {
  return Math.abs(now.x - start.x) > DRAG_THRESHOLD_PX || Math.abs(now.y - start.y) > DRAG_THRESHOLD_PX;
}
