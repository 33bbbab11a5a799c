import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WhisperModelStatus } from "../api";
import { type FakeShell, installFakeShell } from "../test/fakeShell";
import { OnboardingWizard } from "./OnboardingWizard";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const calls = (shell: FakeShell, command: string) => shell.calls.filter((call) => call.command === command);
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

function deferred<T = unknown>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function whisperModels(downloaded: string[] = []): WhisperModelStatus[] {
  return [
    ["tiny", "Tiny", "~75 MB"],
    ["base", "Base", "~142 MB"],
    ["small", "Small", "~466 MB"],
    ["medium", "Medium", "~1.5 GB"],
  ].map(([key, label, size_label]) => ({
    key: key!,
    label: label!,
    size_label: size_label!,
    downloaded: downloaded.includes(key!),
  }));
}

function setupShell(options: { downloaded?: string[]; ollamaModels?: string[]; available?: boolean } = {}) {
  const state = { downloaded: options.downloaded ?? [], ollamaModels: options.ollamaModels ?? [] };
  const shell = installFakeShell({
    check_audio_permissions: { microphone: true, system_audio: true, error: null },
    open_microphone_permission_settings: null,
    open_audio_permission_settings: null,
    get_whisper_models: () => whisperModels(state.downloaded),
    download_model: (args: { modelKey?: string } | undefined) => {
      state.downloaded.push(args!.modelKey!);
      return null;
    },
    check_ollama_status: () => ({ available: options.available ?? true, models: state.ollamaModels }),
    install_ollama: {
      installed: false,
      requires_manual: true,
      message: "Homebrew not found. Opened the Ollama download page.",
    },
    start_ollama: null,
    pull_ollama_model: null,
    set_setting: null,
  });
  return { shell, state };
}

async function renderWizard() {
  const onComplete = vi.fn();
  render(<OnboardingWizard onComplete={onComplete} />);
  await flush();
  return onComplete;
}

async function press(name: string) {
  fireEvent.click(button(name));
  await flush();
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("OnboardingWizard", () => {
  it("walks through Transcription Only in four steps and writes its settings in order", async () => {
    const { shell } = setupShell();
    const download = deferred();
    shell.answers.set("download_model", () => download.promise);
    const onComplete = await renderWizard();

    expect(screen.getByText("Step 1 of 5")).toBeTruthy();
    expect(button("Back").disabled).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: /Transcription Only/ }));
    expect(screen.getByText("Step 1 of 4")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
    await press("Continue");

    expect(screen.getByText("Step 2 of 4")).toBeTruthy();
    expect(screen.getByText("Check audio access")).toBeTruthy();
    expect(screen.getByText("System Audio")).toBeTruthy();
    expect(screen.getAllByText("Granted")).toHaveLength(2);
    await press("Continue");

    expect(screen.getByText("Choose your Whisper model")).toBeTruthy();
    const base = screen.getByRole("radio", { name: /Base/ });
    expect(base.getAttribute("aria-checked")).toBe("true");
    expect(within(base).getByText("Recommended")).toBeTruthy();
    expect(within(base).getByText("Will be downloaded in this step")).toBeTruthy();
    fireEvent.click(button("Download & Continue"));
    await flush();
    expect(calls(shell, "download_model").map((call) => call.args)).toEqual([{ modelKey: "base" }]);
    expect(button("Download & Continue").disabled).toBe(true);
    expect(button("Back").disabled).toBe(false);
    act(() => shell.emit("model-download-progress", { model: "base", percent: 42 }));
    act(() => shell.emit("model-download-progress", { model: "small", percent: 90 }));
    act(() => shell.emit("model-download-progress", { model: "Base", percent: 91 }));
    expect(screen.getByText("Downloading Whisper model... 42%")).toBeTruthy();
    await act(async () => download.resolve(null));
    await flush();
    expect(calls(shell, "set_setting").map((call) => call.args)).toEqual([{ key: "whisper_model", value: "base" }]);

    expect(screen.getByText("Step 4 of 4")).toBeTruthy();
    expect(screen.getByText("Transcription Only")).toBeTruthy();
    expect(screen.getByText("Disabled")).toBeTruthy();
    expect(screen.queryByText("AI model:")).toBeNull();
    expect(screen.getByText("Minimize the main window and the overlay appears.")).toBeTruthy();
    expect(screen.getByText("Launch Corvane again anytime to bring the main window back.")).toBeTruthy();
    await press("Start Using Corvane");
    expect(calls(shell, "set_setting").map((call) => call.args)).toEqual([
      { key: "whisper_model", value: "base" },
      { key: "setup_mode", value: "transcription_only" },
      { key: "ai_enabled", value: "0" },
      { key: "onboarding_completed", value: "1" },
    ]);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("goes through Full Local with a pull and enables AI with the pulled model", async () => {
    const { shell, state } = setupShell({ downloaded: ["base"] });
    const pull = deferred();
    shell.answers.set("pull_ollama_model", () => pull.promise);
    const onComplete = await renderWizard();
    await press("Continue");
    await press("Continue");
    expect(screen.getByText("Already downloaded")).toBeTruthy();
    await press("Save & Continue");

    expect(screen.getByText("Step 4 of 5")).toBeTruthy();
    expect(screen.getByText("Connected (0 models found)")).toBeTruthy();
    expect(screen.getByText("Install Ollama, then download model llama3.2:3b.")).toBeTruthy();
    expect(screen.getByText("~2.0 GB • Balanced")).toBeTruthy();
    expect(button("Continue with AI").disabled).toBe(true);
    const rows = screen.getAllByRole("radio").map((row) => row.textContent);
    expect(rows[0]).toContain("Llama 3.2 1B");
    expect(rows[4]).toContain("Mistral 7B");
    fireEvent.click(screen.getByRole("radio", { name: /Mistral 7B/ }));
    expect(screen.getByText("Install Ollama, then download model mistral:7b.")).toBeTruthy();

    fireEvent.click(button("Download model"));
    await flush();
    expect(calls(shell, "pull_ollama_model").map((call) => call.args)).toEqual([{ model: "mistral:7b" }]);
    expect(screen.getByText("Starting download... (0%)")).toBeTruthy();
    act(() =>
      shell.emit("ollama-pull-progress", {
        done: false,
        model: "mistral:7b",
        percent: 37,
        status: "pulling 6a0746a1ec1a",
      }),
    );
    act(() =>
      shell.emit("ollama-pull-progress", {
        done: false,
        model: "mistral:7b-instruct",
        percent: 99,
        status: "other tag",
      }),
    );
    act(() =>
      shell.emit("ollama-pull-progress", { done: false, model: "llama3.2:3b", percent: 98, status: "other model" }),
    );
    expect(screen.getByText("pulling 6a0746a1ec1a (37%)")).toBeTruthy();
    act(() => shell.emit("ollama-pull-progress", { done: true, model: "mistral:7b", percent: 100, status: "" }));
    expect(screen.getByText("Pulling (100%)")).toBeTruthy();
    state.ollamaModels = ["mistral:7b"];
    await act(async () => pull.resolve(null));
    await flush();
    expect(screen.getByText("Installed")).toBeTruthy();
    expect(screen.getByText("Pulling (100%)")).toBeTruthy();
    await press("Continue with AI");

    expect(screen.getByText("AI model:")).toBeTruthy();
    expect(screen.getByText("mistral:7b")).toBeTruthy();
    await press("Start Using Corvane");
    expect(calls(shell, "set_setting").map((call) => call.args)).toEqual([
      { key: "whisper_model", value: "base" },
      { key: "setup_mode", value: "full_local" },
      { key: "ai_enabled", value: "1" },
      { key: "ai_provider", value: "ollama" },
      { key: "ai_model", value: "mistral:7b" },
      { key: "onboarding_completed", value: "1" },
    ]);
    expect(onComplete).toHaveBeenCalled();
  });

  it("counts a differently cased or unversioned installed model, and skipping AI stores transcription only", async () => {
    const { shell } = setupShell({ downloaded: ["base"], ollamaModels: ["LLAMA3.2:3B", "qwen3.5:latest"] });
    await renderWizard();
    await press("Continue");
    await press("Continue");
    await press("Save & Continue");
    expect(screen.getByText("Connected (2 models found)")).toBeTruthy();
    expect(button("Continue with AI").disabled).toBe(false);

    fireEvent.click(screen.getByRole("checkbox", { name: /Use custom model tag/ }));
    const input = screen.getByRole<HTMLInputElement>("textbox", { name: "Custom model tag" });
    expect(input.value).toBe("qwen3.5:4b");
    expect(button("Download model")).toBeTruthy();
    fireEvent.change(input, { target: { value: "  qwen3.5 " } });
    expect(screen.getByText("Installed")).toBeTruthy();
    fireEvent.change(input, { target: { value: "   " } });
    expect(screen.getByText("none")).toBeTruthy();
    expect(button("Download model").disabled).toBe(true);
    expect(button("Continue with AI").disabled).toBe(true);

    await press("Skip AI for now");
    expect(screen.getByText("Transcription Only")).toBeTruthy();
    await press("Start Using Corvane");
    expect(
      calls(shell, "set_setting")
        .slice(1)
        .map((call) => call.args),
    ).toEqual([
      { key: "setup_mode", value: "transcription_only" },
      { key: "ai_enabled", value: "0" },
      { key: "onboarding_completed", value: "1" },
    ]);
  });

  it("runs a sound check that names the devices and moves the meters while it listens", async () => {
    const { shell } = setupShell();
    const check = deferred();
    shell.answers.set("list_audio_devices", [
      { id: "pulse:mic", name: "Built-in Microphone", device_type: "input", is_default: true },
      { id: "pulse:out", name: "Speakers", device_type: "output", is_default: true },
    ]);
    shell.answers.set("check_sound", () => check.promise);
    await renderWizard();
    await press("Continue");
    expect(screen.getByText("Built-in Microphone")).toBeTruthy();
    expect(screen.getByText("Speakers")).toBeTruthy();
    await press("Check sound");
    expect(calls(shell, "check_sound")).toHaveLength(1);
    expect(button("Listening…").disabled).toBe(true);
    act(() => shell.emit("audio-levels", { mic: 0.5, system: 0 }));
    const meter = (name: string) => Number(screen.getByRole("meter", { name }).getAttribute("aria-valuenow"));
    expect(meter("You")).toBeGreaterThan(80);
    expect(meter("Others")).toBe(0);

    await act(async () => check.resolve({ microphone: true, system_audio: true, error: null }));
    await flush();
    expect(screen.getByText("Done. If a meter stayed still, choose another device in Settings.")).toBeTruthy();
    expect(button("Check again").disabled).toBe(false);
  });

  it("re-checks audio access when the window regains focus or becomes visible", async () => {
    const { shell } = setupShell();
    shell.answers.set("check_audio_permissions", {
      microphone: true,
      system_audio: false,
      error: "System audio capture unavailable: no monitor source",
    });
    await renderWizard();
    await press("Continue");
    expect(calls(shell, "check_audio_permissions")).toHaveLength(1);
    expect(screen.getByText("Not granted")).toBeTruthy();
    expect(screen.getByText("System audio capture unavailable: no monitor source")).toBeTruthy();
    expect(button("Continue").disabled).toBe(true);

    shell.answers.set("check_audio_permissions", { microphone: true, system_audio: true, error: null });
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(calls(shell, "check_audio_permissions")).toHaveLength(2);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await flush();
    expect(calls(shell, "check_audio_permissions")).toHaveLength(3);
    await press("Refresh");
    expect(calls(shell, "check_audio_permissions")).toHaveLength(4);
    expect(button("Continue").disabled).toBe(false);

    fireEvent.click(screen.getAllByRole("button", { name: "Open Settings" })[1]!);
    expect(calls(shell, "open_audio_permission_settings")).toHaveLength(1);
    await press("Back");
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(calls(shell, "check_audio_permissions")).toHaveLength(4);
  });

  it("stays where the user went when a download ends after stepping back", async () => {
    const { shell, state } = setupShell();
    const download = deferred();
    shell.answers.set("download_model", () => download.promise);
    await renderWizard();
    await press("Continue");
    await press("Continue");
    await press("Download & Continue");
    await press("Back");
    expect(screen.getByText("Step 2 of 5")).toBeTruthy();
    state.downloaded.push("base");
    await act(async () => download.resolve(null));
    await flush();
    expect(screen.getByText("Step 2 of 5")).toBeTruthy();
    expect(calls(shell, "set_setting").map((call) => call.args)).toEqual([{ key: "whisper_model", value: "base" }]);
    await press("Continue");
    expect(screen.getByText("Save & Continue")).toBeTruthy();
  });

  it("shows a failed download in the red box and does not retry it", async () => {
    const { shell } = setupShell();
    shell.failures.set("download_model", "Model download request failed: Could not resolve host");
    await renderWizard();
    await press("Continue");
    await press("Continue");
    await press("Download & Continue");
    expect(screen.getByText("Model download request failed: Could not resolve host").className).toContain("error-box");
    expect(screen.getByText("Choose your Whisper model")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(calls(shell, "download_model")).toHaveLength(1);
    expect(calls(shell, "set_setting")).toHaveLength(0);
    await press("Back");
    expect(screen.queryByText("Model download request failed: Could not resolve host")).toBeNull();
  });

  it("keeps the Whisper step closed when the model list cannot be read", async () => {
    const { shell } = setupShell();
    shell.failures.set("get_whisper_models", "IO error: permission denied");
    await renderWizard();
    await press("Continue");
    await press("Continue");
    expect(button("Download & Continue").disabled).toBe(true);
    await press("Back");
    expect(screen.getByText("Step 2 of 5")).toBeTruthy();
  });

  it("starts Ollama and checks again 1500 ms later; an install shows its message", async () => {
    const { shell } = setupShell({ downloaded: ["base"], available: false });
    await renderWizard();
    await press("Continue");
    await press("Continue");
    await press("Save & Continue");
    expect(screen.getByText("Not running or not installed")).toBeTruthy();
    expect(button("Download model").disabled).toBe(true);
    const before = calls(shell, "check_ollama_status").length;
    fireEvent.click(button("Start Ollama"));
    await flush();
    await act(async () => vi.advanceTimersByTime(1400));
    expect(calls(shell, "check_ollama_status")).toHaveLength(before);
    await act(async () => vi.advanceTimersByTime(150));
    await flush();
    expect(calls(shell, "check_ollama_status")).toHaveLength(before + 1);

    await press("Install Ollama");
    expect(screen.getByText("Homebrew not found. Opened the Ollama download page.")).toBeTruthy();
    expect(calls(shell, "check_ollama_status")).toHaveLength(before + 2);

    shell.failures.set("start_ollama", "Failed to start Ollama: ollama is not installed");
    await press("Start Ollama");
    expect(screen.getByText("Failed to start Ollama: ollama is not installed")).toBeTruthy();
  });

  it("stops finishing at the first failed write and shows it", async () => {
    const { shell } = setupShell({ downloaded: ["base"] });
    await renderWizard();
    fireEvent.click(screen.getByRole("radio", { name: /Transcription Only/ }));
    await press("Continue");
    await press("Continue Anyway");
    await press("Save & Continue");
    shell.answers.set("set_setting", (args: { key?: string } | undefined) => {
      if (args?.key === "ai_enabled") throw "Database error: database is locked";
      return null;
    });
    await press("Start Using Corvane");
    expect(screen.getByText("Database error: database is locked")).toBeTruthy();
    expect(calls(shell, "set_setting").map((call) => (call.args as { key: string }).key)).toEqual([
      "whisper_model",
      "setup_mode",
      "ai_enabled",
    ]);
  });
});
