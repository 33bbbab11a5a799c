import { describe, expect, it } from "vitest";
import { effectiveAiModel, finishWrites, nextStep, previousStep, runFinish, stepsFor } from "./rules";

describe("step list", () => {
  it.each([
    ["full_local", ["mode", "permissions", "whisper", "ollama", "finish"]],
    ["transcription_only", ["mode", "permissions", "whisper", "finish"]],
  ] as const)("%s", (mode, steps) => {
    expect(stepsFor(mode)).toEqual(steps);
  });

  it.each([
    [0, 5, 1, 0],
    [3, 5, 4, 2],
    [4, 5, 4, 3],
    [3, 4, 3, 2],
  ])("from %i of %i forward goes to %i, back to %i", (index, count, forward, back) => {
    expect(nextStep(index, count)).toBe(forward);
    expect(previousStep(index)).toBe(back);
  });
});

describe("effective AI model", () => {
  it.each([
    [false, "qwen3.5:4b", "llama3.2:3b", "llama3.2:3b"],
    [true, "qwen3.5:4b", "llama3.2:3b", "qwen3.5:4b"],
    [true, "  phi4:14b \t", "llama3.2:3b", "phi4:14b"],
    [true, "   ", "llama3.2:3b", ""],
    [true, "", "llama3.2:3b", ""],
  ])("custom %s, tag %j, catalogue %s gives %j", (useCustom, custom, catalogue, expected) => {
    expect(effectiveAiModel(useCustom, custom, catalogue)).toBe(expected);
  });
});

describe("finishing", () => {
  it.each([
    [
      "AI with a model",
      { aiChosen: true, aiModel: "llama3.2:3b" },
      [
        ["setup_mode", "full_local"],
        ["ai_enabled", "1"],
        ["ai_provider", "ollama"],
        ["ai_model", "llama3.2:3b"],
        ["onboarding_completed", "1"],
      ],
      null,
    ],
    [
      "transcription only",
      { aiChosen: false, aiModel: "llama3.2:3b" },
      [
        ["setup_mode", "transcription_only"],
        ["ai_enabled", "0"],
        ["onboarding_completed", "1"],
      ],
      null,
    ],
    [
      "AI without a model",
      { aiChosen: true, aiModel: "" },
      [
        ["setup_mode", "full_local"],
        ["ai_enabled", "1"],
      ],
      "Choose an AI model to continue.",
    ],
  ] as const)("%s", async (_, choice, writes, result) => {
    const written: [string, string][] = [];
    expect(await runFinish(choice, async (key, value) => written.push([key, value]))).toBe(result);
    expect(written).toEqual(writes);
    expect(finishWrites(choice).filter((step) => "key" in step).length).toBe(writes.length);
  });

  it.each([
    ["setup_mode", ["setup_mode"]],
    ["ai_enabled", ["setup_mode", "ai_enabled"]],
    ["ai_model", ["setup_mode", "ai_enabled", "ai_provider", "ai_model"]],
    ["onboarding_completed", ["setup_mode", "ai_enabled", "ai_provider", "ai_model", "onboarding_completed"]],
  ])("stops at a failing write of %s and returns its text", async (failing, attempted) => {
    const seen: string[] = [];
    const failure = await runFinish({ aiChosen: true, aiModel: "mistral:7b" }, async (key) => {
      seen.push(key);
      if (key === failing) throw "Database error: disk I/O error";
    });
    expect(failure).toBe("Database error: disk I/O error");
    expect(seen).toEqual(attempted);
  });
});
