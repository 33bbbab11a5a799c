// The page reaches the core through src/api only: a component that called
// invokeCommand itself would pass its arguments unchecked.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe("the core's commands", () => {
  it("are invoked from src/api alone", () => {
    const callers = sources(SRC)
      .map((path) => relative(SRC, path))
      .filter((path) => !path.startsWith("api/") && path !== "bridge.ts")
      .filter((path) => /\binvokeCommand\b/.test(readFileSync(join(SRC, path), "utf8")));
    expect(callers).toEqual([]);
  });
});
