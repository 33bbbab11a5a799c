import { describe, expect, it } from "vitest";
import { tabAfterKey } from "./tabKeys";

describe("tabAfterKey", () => {
  it.each([
    ["ArrowRight", 0, "horizontal", 1],
    ["ArrowRight", 2, "horizontal", 0],
    ["ArrowLeft", 0, "horizontal", 2],
    ["ArrowDown", 1, "horizontal", null],
    ["ArrowDown", 1, "vertical", 2],
    ["ArrowDown", 2, "vertical", 0],
    ["ArrowUp", 0, "vertical", 2],
    ["ArrowRight", 1, "vertical", null],
    ["Home", 2, "vertical", 0],
    ["End", 0, "horizontal", 2],
    ["Enter", 1, "horizontal", null],
  ] as const)("%s from %i in a %s list of three goes to %s", (key, index, orientation, expected) => {
    expect(tabAfterKey(key, index, 3, orientation)).toBe(expected);
  });

  it("moves nowhere in an empty list", () => {
    expect(tabAfterKey("Home", 0, 0, "horizontal")).toBeNull();
  });
});
