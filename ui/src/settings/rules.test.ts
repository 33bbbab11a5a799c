import { describe, expect, it } from "vitest";
import {
  autoStopChoices,
  deleteMessage,
  downloadMessage,
  formatBytes,
  isSettingsPullEvent,
  isTagInstalled,
  otherInstalledModels,
  providerPrivacyText,
  SETTINGS_OLLAMA_MODELS,
  settingOrAssumed,
  whisperModelAfterDelete,
} from "./rules";

const model = (key: string, downloaded: boolean) => ({ key, label: key, size_label: "~1 MB", downloaded });

describe("grace periods offered for an automatic recording", () => {
  const usual = ["30", "60", "120", "300"];
  it.each([
    ["60", usual],
    ["45", ["30", "45", "60", "120", "300"]],
    ["0", ["0", ...usual]],
    ["-5", usual],
    ["soon", usual],
    ["", usual],
  ])("with %j stored: %j", (stored, offered) => {
    expect(autoStopChoices(stored).map((choice) => choice.value)).toEqual(offered);
  });

  it("names them in seconds or minutes", () => {
    expect(autoStopChoices("45").map((choice) => choice.label)).toEqual([
      "30 seconds after the call ends",
      "45 seconds after the call ends",
      "1 minute after the call ends",
      "2 minutes after the call ends",
      "5 minutes after the call ends",
    ]);
  });
});

describe("installed, in the settings panel", () => {
  it.each([
    // A tag with a version needs the exact name.
    [["llama3.2:latest"], "llama3.2:3b", false],
    [["llama3.2:3b"], "llama3.2:3b", true],
    [["  LLAMA3.2:3B "], "llama3.2:3b", true],
    [["llama3.2:3b-instruct"], "llama3.2:3b", false],
    // A bare name also matches any version of it.
    [["llama3.2:latest"], "llama3.2", true],
    [["llama3.2"], " llama3.2 ", true],
    [["llama3.21:1b"], "llama3.2", false],
    [["Mistral:7B"], "mistral", true],
    [["llama3.2:3b"], "   ", false],
    [[], "llama3.2", false],
    [null, "llama3.2", false],
  ])("installed %j, tag %j: %s", (installed, tag, expected) => {
    expect(isTagInstalled(installed, tag)).toBe(expected);
  });
});

describe("pull progress belongs to the panel's pull", () => {
  it.each([
    ["llama3.2:3b", "llama3.2:3b", true],
    ["LLAMA3.2:3B", "llama3.2:3b", true],
    ["llama3.2:latest", "llama3.2", true],
    ["llama3.21", "llama3.2", false],
    ["mistral:7b", "llama3.2:3b", false],
    ["llama3.2:3b", null, false],
    [42, "llama3.2:3b", false],
  ])("event %j while pulling %j: %s", (event, tag, expected) => {
    expect(isSettingsPullEvent(event, tag)).toBe(expected);
  });
});

describe("Whisper model after deleting the active one", () => {
  it.each([
    [[model("tiny", false), model("base", false), model("small", true), model("medium", true)], "small"],
    [[model("tiny", true), model("base", false), model("small", true), model("medium", false)], "tiny"],
    [[model("tiny", false), model("base", false), model("small", false), model("medium", false)], "base"],
    [[], "base"],
  ])("%#: %s", (models, expected) => {
    expect(whisperModelAfterDelete(models)).toBe(expected);
  });
});

describe("values and texts", () => {
  it.each([
    ["theme", [], "system"],
    ["ai_enabled", [], "1"],
    ["ai_provider", [], "ollama"],
    ["ai_model", [], ""],
    ["whisper_model", [], "base"],
    ["whisper_model", [{ key: "whisper_model", value: "small" }], "small"],
    ["ai_enabled", [{ key: "ai_enabled", value: "" }], ""],
  ])("%s with %j reads %j", (key, settings, expected) => {
    expect(settingOrAssumed(settings, key)).toBe(expected);
  });

  it("confirms with the model's label and size on two lines", () => {
    const small = { key: "small", label: "Small", size_label: "~466 MB", downloaded: true };
    expect(downloadMessage(small)).toBe("Download Small model?\nSize: ~466 MB");
    expect(deleteMessage(small)).toBe(
      "Delete Small model (~466 MB)?\nThis will free up disk space. You can re-download it later.",
    );
  });

  it("puts Mistral before Qwen 2.5 7B and keeps other installed models apart", () => {
    expect(SETTINGS_OLLAMA_MODELS.map((entry) => entry.tag).slice(4)).toEqual(["mistral:7b", "qwen2.5:7b", "llama3.1:8b"]);
    expect(otherInstalledModels(["llama3.2:3b", "llama3.2:latest", "phi4:14b"])).toEqual(["llama3.2:latest", "phi4:14b"]);
  });
});

describe("general section texts", () => {
  it.each([
    [0, "0 KB"],
    [900 * 1024, "900 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [1.25 * 1024 * 1024 * 1024, "1.3 GB"],
    [3 * 1024 ** 4, "3.0 TB"],
  ])("%i bytes read as %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    ["ollama", "nothing leaves it"],
    ["openai", "sent to OpenAI"],
    ["anthropic", "sent to Anthropic"],
  ])("with %s the settings say %s", (provider, words) => {
    expect(providerPrivacyText(provider)).toContain(words);
  });
});
