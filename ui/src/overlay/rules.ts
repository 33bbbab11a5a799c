// The pill's geometry and pointer rules, apart from React so they can be
// checked alone. The window sizes the core applies match these widths.

export const PILL_COMPACT_WIDTH = 48;
export const PILL_IDLE_WIDTH = 118;
export const PILL_ACTIVE_WIDTH = 160;
// As long as the pill's own width animation: the window shrinks after it.
export const COMPACT_DELAY_MS = 280;
// A press on the logo that moves further than this is a drag, not a click.
export const DRAG_THRESHOLD_PX = 3;

export function pillWidth(hovered: boolean, active: boolean): number {
  if (!hovered) return PILL_COMPACT_WIDTH;
  return active ? PILL_ACTIVE_WIDTH : PILL_IDLE_WIDTH;
}

export interface Point {
  x: number;
  y: number;
}

export function movedBeyondThreshold(start: Point, now: Point): boolean {
  return Math.abs(now.x - start.x) > DRAG_THRESHOLD_PX || Math.abs(now.y - start.y) > DRAG_THRESHOLD_PX;
}
