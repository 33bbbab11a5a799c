import { describe, expect, it } from "vitest";
import { levelsFrom, meterFraction } from "./levels";

describe("level meter scale", () => {
  it.each([
    [0, 0],
    [-0.5, 0],
    [Number.NaN, 0],
    [0.001, 0], // -60 dB: the floor
    [0.0001, 0],
    [0.01, 1 / 3], // -40 dB
    [0.1, 2 / 3], // -20 dB
    [1, 1],
    [4, 1],
  ])("level %s fills %s of the meter", (level, fraction) => {
    expect(meterFraction(level)).toBeCloseTo(fraction, 6);
  });

  it("grows with the level", () => {
    const levels = [0.002, 0.005, 0.02, 0.05, 0.2, 0.5];
    const fractions = levels.map(meterFraction);
    expect(fractions).toEqual([...fractions].sort((a, b) => a - b));
  });
});

describe("audio-levels payload", () => {
  it.each([
    [
      { mic: 0.25, system: 0 },
      { mic: 0.25, system: 0 },
    ],
    [
      { mic: 1.5, system: -1 },
      { mic: 1, system: 0 },
    ],
    [{ mic: "0.2", system: 0 }, null],
    [{ mic: 0.2 }, null],
    [null, null],
    ["loud", null],
  ])("%o reads as %o", (payload, levels) => {
    expect(levelsFrom(payload)).toEqual(levels);
  });
});
