import { describe, expect, it } from "vitest";
import { movedBeyondThreshold, pillWidth } from "./rules";

describe("pill width", () => {
  it.each([
    [false, false, 48],
    [false, true, 48],
    [true, false, 118],
    [true, true, 160],
  ])("hovered %s, active %s: %i pixels", (hovered, active, width) => {
    expect(pillWidth(hovered, active)).toBe(width);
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
