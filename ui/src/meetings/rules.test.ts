import { describe, expect, it } from "vitest";
import { meeting } from "../test/fakeShell";
import { isEventForMeeting, keepSelection, playedPercent, seekTarget, trackFraction } from "./rules";

describe("keepSelection", () => {
  const list = [meeting(7), meeting(5), meeting(2)];
  it.each([
    ["keeps a selection that is still listed", 5, list, 5],
    ["moves to the first meeting when the selected one left", 9, list, 7],
    ["keeps the selection over an empty list", 9, [], 9],
    ["selects nothing by itself", null, list, null],
  ])("%s", (_, selected, meetings, expected) => {
    expect(keepSelection(selected, meetings)).toBe(expected);
  });
});

describe("isEventForMeeting", () => {
  it.each([
    [{ meeting_id: 3 }, 3, true],
    [{ meeting_id: 4 }, 3, false],
    [{ meeting_id: "3" }, 3, false],
    [null, 3, false],
    [{ meeting_id: 3 }, null, false],
  ])("%o for meeting %o: %o", (payload, id, expected) => {
    expect(isEventForMeeting(payload, id)).toBe(expected);
  });
});

describe("player arithmetic", () => {
  it.each([
    ["the element's duration first", 0.5, 10, 60, 5],
    ["the stored duration when the element knows none", 0.25, Number.NaN, 60, 15],
    ["the stored duration when the element says 0", 0.5, 0, 30, 15],
    ["the stored duration when the element says Infinity", 0.5, Number.POSITIVE_INFINITY, 30, 15],
    ["clamped below", -0.2, 10, 0, 0],
    ["clamped above", 1.7, 10, 0, 10],
    ["nothing without any duration", 0.5, Number.NaN, 0, null],
  ])("seeks with %s", (_, fraction, element, known, expected) => {
    expect(seekTarget(fraction, element, known)).toBe(expected);
  });

  it.each([
    [150, 100, 200, 0.25],
    [50, 100, 200, 0],
    [400, 100, 200, 1],
    [150, 100, 0, 0],
  ])("a click at x=%o on a track from %o, %o wide, is at %o", (x, left, width, expected) => {
    expect(trackFraction(x, left, width)).toBe(expected);
  });

  it.each([
    [30, 60, 50],
    [90, 60, 100],
    [5, 0, 0],
    [-1, 10, 0],
  ])("%o s of %o s fill %o %%", (current, duration, expected) => {
    expect(playedPercent(current, duration)).toBe(expected);
  });
});
