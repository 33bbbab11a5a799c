import { describe, expect, it } from "vitest";
import {
  autoStopChoices,
  deleteMessage,
  downloadMessage,
  formatBytes,
  providerPrivacyText,
  settingOrAssumed,
} from "./rules";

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

describe("values and texts", () => {
  it.each([
    ["theme", [], "system"],
    ["ai_enabled", [], "1"],
    ["ai_provider", [], "ollama"],
    ["ai_model", [], ""],
    ["whisper_model", [], "base"],
    ["whisper_model", [{ key: "whisper_model", value: "small" }], "small"],
    ["ai_enabled", [{ key: "ai_enabled", value: "" }], ""],
    ["mic_device_id", [], ""],
    ["overlay_enabled", [], "1"],
  ] as const)("%s with %j reads %j", (key, settings, expected) => {
    expect(settingOrAssumed(settings, key)).toBe(expected);
  });

  it("confirms with the model's label and size on two lines", () => {
    const small = { key: "small", label: "Small", size_label: "~466 MB", downloaded: true };
    expect(downloadMessage(small)).toBe("Download Small model?\nSize: ~466 MB");
    expect(deleteMessage(small)).toBe(
      "Delete Small model (~466 MB)?\nThis will free up disk space. You can re-download it later.",
    );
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
