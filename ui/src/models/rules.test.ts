import { describe, expect, it } from "vitest";
import {
  isModelInstalled,
  isPullOf,
  OLLAMA_MODELS,
  otherInstalledModels,
  RECOMMENDED_OLLAMA_MODEL,
  whisperModelAfterDelete,
} from "./rules";

const whisper = (key: string, downloaded: boolean) => ({ key, label: key, size_label: "", downloaded });

// Onboarding and settings ask these same questions; before they shared one
// module they answered some of them differently.
describe("installed", () => {
  it.each([
    // A tag with a version needs the exact name, in any letter case.
    [["llama3.2:3b"], "llama3.2:3b", true],
    [["  LLAMA3.2:3B "], "llama3.2:3b", true],
    [["llama3.2:latest"], "llama3.2:3b", false],
    [["llama3.2:3b-instruct"], "llama3.2:3b", false],
    // A bare name also matches any version of it.
    [["llama3.2:latest"], "llama3.2", true],
    [["Llama3.2:latest"], "LLAMA3.2", true],
    [["llama3.2"], " llama3.2 ", true],
    [["llama3.21:1b"], "llama3.2", false],
    [["mistral:7b", "qwen2.5:3b"], "qwen2.5:3b", true],
    [["llama3.2:3b"], "   ", false],
    [[], "llama3.2", false],
    [null, "llama3.2", false],
  ])("installed %j, tag %j: %s", (installed, tag, expected) => {
    expect(isModelInstalled(installed, tag)).toBe(expected);
  });
});

describe("pull progress belongs to the pull", () => {
  it.each([
    ["llama3.2:3b", "llama3.2:3b", true],
    ["LLAMA3.2:3B", "llama3.2:3b", true],
    ["Llama3.2", "llama3.2", true],
    ["llama3.2:latest", "llama3.2", true],
    ["llama3.21", "llama3.2", false],
    ["mistral:7b", "llama3.2:3b", false],
    ["llama3.2:3b", null, false],
    ["", "", false],
    [undefined, "llama3.2:3b", false],
    [42, "llama3.2:3b", false],
  ])("event %j while pulling %j: %s", (event, tag, expected) => {
    expect(isPullOf(event, tag)).toBe(expected);
  });
});

describe("the model list", () => {
  it("runs light to heavy and holds the recommended model", () => {
    expect(OLLAMA_MODELS.map((entry) => entry.tag)).toEqual([
      "llama3.2:1b",
      "qwen2.5:3b",
      "llama3.2:3b",
      "qwen3.5:4b",
      "mistral:7b",
      "qwen2.5:7b",
      "llama3.1:8b",
    ]);
    expect(OLLAMA_MODELS.some((entry) => entry.tag === RECOMMENDED_OLLAMA_MODEL)).toBe(true);
  });

  it("keeps installed models it does not list apart", () => {
    expect(otherInstalledModels(["llama3.2:3b", "llama3.2:latest", "phi4:14b"])).toEqual([
      "llama3.2:latest",
      "phi4:14b",
    ]);
  });
});

describe("Whisper model after deleting the active one", () => {
  it.each([
    [[whisper("tiny", false), whisper("base", false), whisper("small", true), whisper("medium", true)], "small"],
    [[whisper("tiny", true), whisper("base", false), whisper("small", true), whisper("medium", false)], "tiny"],
    [[whisper("tiny", false), whisper("base", false), whisper("small", false), whisper("medium", false)], "base"],
    [[], "base"],
  ])("%#: %s", (models, expected) => {
    expect(whisperModelAfterDelete(models)).toBe(expected);
  });
});
