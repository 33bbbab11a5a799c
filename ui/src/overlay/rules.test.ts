import { describe, expect, it } from "vitest";
import { movedBeyondThreshold, pillWidth } from "./rules";

describe("pill width", () => {
  it.each([
    [false, false, false, 48],
    [true, false, false, 118],
    [false, true, false, 176],
    [true, true, false, 176],
    [false, false, true, 176],
    [true, false, true, 176],
  ])("hovered %s, active %s, just saved %s: %i pixels", (hovered, active, saved, width) => {
    expect(pillWidth(hovered, active, saved)).toBe(width);
  });
});

describe("logo drag threshold", () => {
  const start = { x: 20, y: 20 };
  it.each([
    [{ x: 23, y: 20 }, false],
    [{ x: 17, y: 23 }, false],
    [{ x: 23, y: 17 }, false],
    [{ x: 24, y: 20 }, true],
    [{ x: 20, y: 16 }, true],
    [{ x: 16, y: 20 }, true],
  ])("to %o is a drag: %s", (point, dragged) => {
    expect(movedBeyondThreshold(start, point)).toBe(dragged);
  });
});
