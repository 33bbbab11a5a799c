import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainApp } from "../main/MainApp";
import type { WhisperModelStatus } from "../api";
import { type FakeShell, installFakeShell } from "../test/fakeShell";
import { SettingsPanel } from "./SettingsPanel";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const calls = (shell: FakeShell, command: string) => shell.calls.filter((call) => call.command === command);
const writes = (shell: FakeShell) => calls(shell, "set_setting").map((call) => call.args);

function deferred<T = unknown>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

const WHISPER = [
  ["tiny", "Tiny", "~75 MB"],
  ["base", "Base", "~142 MB"],
  ["small", "Small", "~466 MB"],
  ["medium", "Medium", "~1.5 GB"],
] as const;

// A core whose settings, Whisper models and Ollama models the test can see
// change as the panel writes.
function core(settings: Record<string, string>, options: { downloaded?: string[]; ollama?: string[] | null } = {}) {
  const state = {
    settings: { ...settings },
    downloaded: new Set(options.downloaded ?? []),
    ollama: options.ollama === undefined ? [] : options.ollama,
  };
  const shell = installFakeShell({
    get_setting: (args: { key?: string } | undefined) => state.settings[args!.key!] ?? null,
    get_settings: () =>
      Object.keys(state.settings)
        .sort()
        .map((key) => ({ key, value: state.settings[key] })),
    set_setting: (args: { key?: string; value?: string } | undefined) => {
      state.settings[args!.key!] = args!.value!;
      return null;
    },
    list_meetings: [],
    get_whisper_models: (): WhisperModelStatus[] =>
      WHISPER.map(([key, label, size_label]) => ({ key, label, size_label, downloaded: state.downloaded.has(key) })),
    download_model: (args: { modelKey?: string } | undefined) => {
      state.downloaded.add(args!.modelKey!);
      return null;
    },
    delete_whisper_model: (args: { modelKey?: string } | undefined) => {
      state.downloaded.delete(args!.modelKey!);
      return null;
    },
    check_ollama_status: () =>
      state.ollama ? { available: true, models: state.ollama } : { available: false, models: [] },
    pull_ollama_model: null,
    install_ollama: { installed: true, requires_manual: false, message: "Ollama installed via Homebrew and launched." },
    start_ollama: null,
  });
  return { shell, state };
}

async function openPanel() {
  const onClose = vi.fn();
  const view = render(<SettingsPanel onClose={onClose} />);
  await flush();
  return { onClose, view };
}

async function openTab(name: string) {
  fireEvent.click(screen.getByRole("tab", { name }));
  await flush();
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("opening and closing", () => {
  it("opens from the rail, closes on Escape, the backdrop and the close button, and reloads on every opening", async () => {
    const { shell } = core({ onboarding_completed: "1", theme: "dark" });
    render(<MainApp />);
    await flush();
    await flush();
    const settingsButton = screen.getByRole("button", { name: "Settings" });
    for (const close of ["escape", "backdrop", "button", "rail"]) {
      fireEvent.click(settingsButton);
      await flush();
      expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
      expect(screen.getByRole("tab", { selected: true }).textContent).toBe("General");
      fireEvent.mouseDown(screen.getByRole("dialog", { name: "Settings" }));
      expect(screen.queryByRole("dialog", { name: "Settings" })).not.toBeNull();
      if (close === "escape") fireEvent.keyDown(window, { key: "Escape" });
      if (close === "backdrop") fireEvent.mouseDown(document.querySelector(".settings-layer")!);
      if (close === "button") fireEvent.click(screen.getByRole("button", { name: "Close settings" }));
      if (close === "rail") fireEvent.click(settingsButton);
      await flush();
      expect(screen.queryByRole("dialog", { name: "Settings" }), close).toBeNull();
    }
    expect(calls(shell, "get_settings")).toHaveLength(4);
  });

  it("moves between sections with the arrow keys, the focus following, and keeps one section in the Tab order", async () => {
    core({ onboarding_completed: "1" });
    await openPanel();
    const selected = () => screen.getByRole("tab", { selected: true });
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1]);
    for (const [key, expected] of [
      ["ArrowDown", "AI Provider"],
      ["ArrowDown", "Transcription"],
      ["ArrowDown", "Summary Templates"],
      ["ArrowDown", "General"],
      ["ArrowUp", "Summary Templates"],
      ["Home", "General"],
      ["ArrowRight", "General"],
    ] as const) {
      fireEvent.keyDown(selected(), { key });
      await flush();
      expect(selected().textContent, key).toBe(expected);
      expect(document.activeElement).toBe(selected());
    }
  });

  it("switches the whole page to dark before the theme write returns", async () => {
    const { shell } = core({ onboarding_completed: "1", theme: "light" });
    render(<MainApp />);
    await flush();
    await flush();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await flush();
    const write = deferred();
    shell.answers.set("set_setting", () => write.promise);
    fireEvent.change(screen.getByLabelText("Theme"), { target: { value: "dark" } });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(writes(shell)).toEqual([{ key: "theme", value: "dark" }]);
    await act(async () => write.resolve(null));
  });

  it("outside the desktop app says settings need it", async () => {
    await openPanel();
    expect(screen.getByText("Settings are only available in the Corvane desktop app.")).toBeTruthy();
  });

  it("shows a failed load instead of the tabs' content", async () => {
    const { shell } = core({});
    shell.failures.set("get_settings", "Database error: no such table: settings");
    await openPanel();
    expect(screen.getByText("Database error: no such table: settings").className).toContain("error-box");
    expect(screen.queryByLabelText("Theme")).toBeNull();
  });
});

describe("General", () => {
  it("switches the page's theme before the write returns", async () => {
    const { shell } = core({ theme: "light" });
    const write = deferred();
    await openPanel();
    const select = screen.getByLabelText<HTMLSelectElement>("Theme");
    expect(select.value).toBe("light");
    expect([...select.options].map((option) => option.textContent)).toEqual(["System", "Light", "Dark"]);
    shell.answers.set("set_setting", () => write.promise);
    // MainApp's theme controller is what listens; here the event itself is checked.
    const seen: string[] = [];
    const listener = (event: Event) => seen.push(String((event as CustomEvent).detail));
    window.addEventListener("theme-changed", listener);
    fireEvent.change(select, { target: { value: "dark" } });
    window.removeEventListener("theme-changed", listener);
    expect(seen).toEqual(["dark"]);
    expect(writes(shell)).toEqual([{ key: "theme", value: "dark" }]);
    await act(async () => write.resolve(null));
  });

  it("switches notifications and the overlay, picks the microphone and the system audio, and shows the recordings folder", async () => {
    const { shell, state } = core({ notifications_enabled: "1" });
    shell.answers.set("list_audio_devices", [
      { id: "pulse:usb", name: "USB Microphone", device_type: "input", is_default: false },
      { id: "pulse:mic", name: "Built-in Microphone", device_type: "input", is_default: true },
      { id: "pulse:out", name: "Speakers", device_type: "output", is_default: true },
      { id: "pulse:hdmi", name: "HDMI Output", device_type: "output", is_default: false },
    ]);
    shell.answers.set("get_recordings_folder", {
      path: "/home/me/.local/share/app.corvane.desktop/recordings",
      bytes: 5 * 1024 * 1024,
      files: 2,
    });
    await openPanel();
    await flush();
    const notifications = screen.getByRole("switch", { name: "Notifications" });
    expect(notifications.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(notifications);
    await flush();
    expect(state.settings.notifications_enabled).toBe("0");
    expect(screen.getByRole("switch", { name: "Notifications" }).getAttribute("aria-checked")).toBe("false");

    fireEvent.click(screen.getByRole("switch", { name: "Recording overlay" }));
    await flush();
    expect(state.settings.overlay_enabled).toBe("0");

    const microphone = screen.getByLabelText<HTMLSelectElement>("Microphone");
    expect([...microphone.options].map((option) => option.textContent)).toEqual([
      "System default",
      "USB Microphone",
      "Built-in Microphone (default)",
    ]);
    fireEvent.change(microphone, { target: { value: "pulse:usb" } });
    await flush();
    expect(state.settings.mic_device_id).toBe("pulse:usb");
    const systemAudio = screen.getByLabelText<HTMLSelectElement>("System audio");
    expect([...systemAudio.options].map((option) => option.textContent)).toEqual([
      "System default",
      "Speakers (default)",
      "HDMI Output",
    ]);
    fireEvent.change(systemAudio, { target: { value: "pulse:hdmi" } });
    await flush();
    expect(state.settings.system_audio_device_id).toBe("pulse:hdmi");
    expect(screen.getByText("5.0 MB in 2 files")).toBeTruthy();
  });

  it("offers what to do about a detected meeting, suggesting by default", async () => {
    const { shell } = core({});
    await openPanel();
    const mode = screen.getByLabelText<HTMLSelectElement>("When a meeting is detected");
    expect(mode.value).toBe("suggest");
    expect([...mode.options].map((option) => option.textContent)).toEqual([
      "Do nothing",
      "Suggest recording it",
      "Record it automatically",
    ]);
    expect(screen.getByText(/On Wayland, a browser call may be named after the browser/)).toBeTruthy();
    fireEvent.change(mode, { target: { value: "record" } });
    await flush();
    const grace = screen.getByLabelText<HTMLSelectElement>("Stop an automatic recording");
    expect(grace.value).toBe("60");
    fireEvent.change(grace, { target: { value: "300" } });
    await flush();
    expect(writes(shell)).toEqual([
      { key: "auto_record", value: "record" },
      { key: "auto_stop_seconds", value: "300" },
    ]);
    expect(screen.getByLabelText<HTMLSelectElement>("When a meeting is detected").value).toBe("record");
  });
});

describe("AI Provider", () => {
  it("disables and enables summaries, dimming the options while disabled", async () => {
    const { shell } = core({ ai_enabled: "0", ai_provider: "ollama", ai_model: "llama3.2:3b" }, { ollama: null });
    await openPanel();
    await openTab("AI Provider");
    expect(screen.getByText("Disabled. Corvane will keep transcript-only mode.")).toBeTruthy();
    expect(screen.getByText("AI provider options are hidden while summaries are disabled.")).toBeTruthy();
    expect(document.querySelector(".provider-options")!.className).toContain("disabled");
    expect(calls(shell, "check_ollama_status")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Enable" }));
    await flush();
    await flush();
    expect(writes(shell)).toEqual([{ key: "ai_enabled", value: "1" }]);
    expect(screen.getByText("Enabled. Summaries are generated after transcription.")).toBeTruthy();
    expect(document.querySelector(".provider-options")!.className).not.toContain("disabled");
    expect(calls(shell, "check_ollama_status")).toHaveLength(1);
    expect(screen.getByText("Ollama not available")).toBeTruthy();
    expect(screen.getByText("Ollama is not running. Install or start it to use local AI models.")).toBeTruthy();
  });

  it("picks a cloud provider and model, keeping the Ollama tag until a model is chosen", async () => {
    const { shell } = core({ ai_provider: "ollama", ai_model: "llama3.2:3b" }, { ollama: ["llama3.2:3b"] });
    await openPanel();
    await openTab("AI Provider");
    fireEvent.change(screen.getByLabelText("Provider"), { target: { value: "openai" } });
    await flush();
    const model = screen.getByLabelText<HTMLSelectElement>("Model");
    expect(model.value).toBe("");
    expect([...model.options].filter((option) => !option.disabled).map((option) => option.value)).toEqual([
      "gpt-4o-mini",
      "gpt-4o",
      "gpt-4.1",
      "gpt-4.1-mini",
      "gpt-4.1-nano",
    ]);
    fireEvent.change(model, { target: { value: "gpt-4.1" } });
    await flush();
    expect(writes(shell)).toEqual([
      { key: "ai_provider", value: "openai" },
      { key: "ai_model", value: "gpt-4.1" },
    ]);
    const key = screen.getByLabelText<HTMLInputElement>("OpenAI API Key");
    expect(key.type).toBe("password");
    expect(key.placeholder).toBe("sk-...");

    fireEvent.change(screen.getByLabelText("Provider"), { target: { value: "anthropic" } });
    await flush();
    expect(writes(shell).at(-1)).toEqual({ key: "ai_provider", value: "anthropic" });
    expect(screen.getByLabelText<HTMLSelectElement>("Model").value).toBe("");
  });

  it("tests the connection and shows the core's sentence until the provider changes", async () => {
    const { shell } = core({ ai_provider: "openai", openai_api_key: "••••4321" });
    shell.answers.set("test_ai_connection", {
      ok: false,
      message: "OpenAI did not accept the saved key. Check it and save it again.",
    });
    await openPanel();
    await openTab("AI Provider");
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await flush();
    expect(calls(shell, "test_ai_connection")).toHaveLength(1);
    const result = screen.getByRole("status");
    expect(result.textContent).toBe("OpenAI did not accept the saved key. Check it and save it again.");
    expect(result.className).toContain("connection-failed");

    fireEvent.change(screen.getByLabelText("Provider"), { target: { value: "anthropic" } });
    await flush();
    expect(screen.queryByText(/did not accept/)).toBeNull();
  });

  it("shows the model list default for an empty model", async () => {
    core({ ai_provider: "anthropic", ai_model: "" });
    await openPanel();
    await openTab("AI Provider");
    expect(screen.getByLabelText<HTMLSelectElement>("Model").value).toBe("claude-haiku-4-5-20251001");
    expect(screen.getByLabelText<HTMLInputElement>("Anthropic API Key").placeholder).toBe("sk-ant-...");
  });

  it("never shows a stored key and saves a new one only when the field is left", async () => {
    const { shell, state } = core({ ai_provider: "openai", ai_model: "gpt-4o", openai_api_key: "••••4321" });
    await openPanel();
    await openTab("AI Provider");
    const input = screen.getByLabelText<HTMLInputElement>("OpenAI API Key");
    expect(input.value).toBe("");
    expect(input.placeholder).toBe("Key set (••••4321)");

    for (const typed of ["s", "sk", "sk-new-key"]) fireEvent.change(input, { target: { value: typed } });
    await flush();
    expect(writes(shell)).toEqual([]);
    expect(input.type).toBe("password");
    fireEvent.blur(input);
    await flush();
    await flush();
    expect(writes(shell)).toEqual([{ key: "openai_api_key", value: "sk-new-key" }]);
    expect(state.settings.openai_api_key).toBe("sk-new-key");
  });

  it("saves one key in the order it was typed, however slowly the keyring answers", async () => {
    const { shell, state } = core({ ai_provider: "openai", ai_model: "gpt-4o" });
    const firstSaveDone = deferred();
    let saves = 0;
    shell.answers.set("set_setting", (args: { key?: string; value?: string } | undefined) => {
      saves += 1;
      const apply = () => {
        state.settings[args!.key!] = args!.value!;
        return null;
      };
      return saves === 1 ? firstSaveDone.promise.then(apply) : apply();
    });
    await openPanel();
    await openTab("AI Provider");
    const input = screen.getByLabelText<HTMLInputElement>("OpenAI API Key");
    fireEvent.change(input, { target: { value: "sk-older" } });
    fireEvent.blur(input);
    fireEvent.change(input, { target: { value: "sk-newer" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    // The newer key waits for the older one's save to end.
    expect(writes(shell).map((write) => write?.value)).toEqual(["sk-older"]);
    firstSaveDone.resolve(null);
    await flush();
    await flush();
    await flush();
    expect(writes(shell).map((write) => write?.value)).toEqual(["sk-older", "sk-newer"]);
    expect(state.settings.openai_api_key).toBe("sk-newer");
  });

  it("shows the keyring's refusal and never the key", async () => {
    const { shell } = core({ ai_provider: "openai", ai_model: "gpt-4o" });
    await openPanel();
    await openTab("AI Provider");
    shell.answers.set("set_setting", (args: { key?: string } | undefined) => {
      if (args?.key === "openai_api_key") {
        throw "Failed to save openai_api_key in the system keyring: The name org.freedesktop.secrets was not provided";
      }
      return null;
    });
    const input = screen.getByLabelText<HTMLInputElement>("OpenAI API Key");
    fireEvent.change(input, { target: { value: "sk-test-1234" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(
      "Failed to save openai_api_key in the system keyring: The name org.freedesktop.secrets was not provided",
    );
    expect(document.body.textContent).not.toContain("sk-test");
  });

  it("writes the first installed model when none is chosen and marks installed and active rows", async () => {
    const { shell } = core(
      { ai_provider: "ollama", ai_model: "" },
      { ollama: ["mistral:7b", "llama3.2:latest", "phi4:14b"] },
    );
    await openPanel();
    await openTab("AI Provider");
    await flush();
    expect(writes(shell)).toEqual([{ key: "ai_model", value: "mistral:7b" }]);
    expect(screen.getByText("Ollama connected")).toBeTruthy();
    const rows = [...document.querySelectorAll(".model-rows")[0]!.querySelectorAll("li")];
    expect(rows.map((row) => row.querySelector(".model-row-title")!.firstChild!.textContent)).toEqual([
      "Llama 3.2 1B",
      "Qwen 2.5 3B",
      "Llama 3.2 3B",
      "Qwen 3.5 4B",
      "Mistral 7B",
      "Qwen 2.5 7B",
      "Llama 3.1 8B",
    ]);
    const mistral = rows[4]!;
    expect(within(mistral).getByText("Active")).toBeTruthy();
    expect(within(mistral).getByText("Installed")).toBeTruthy();
    // llama3.2:latest is not the catalogue's llama3.2:3b.
    expect(within(rows[2]!).queryByText("Installed")).toBeNull();
    expect(screen.getByText("Other Installed Models")).toBeTruthy();
    fireEvent.click(screen.getByText("phi4:14b"));
    await flush();
    expect(writes(shell).at(-1)).toEqual({ key: "ai_model", value: "phi4:14b" });
    fireEvent.click(rows[0]!);
    await flush();
    expect(writes(shell)).toHaveLength(2);
  });

  it("prefills the custom tag with a stored tag outside the catalogue and counts llama3.2:latest for it", async () => {
    core({ ai_provider: "ollama", ai_model: "llama3.2" }, { ollama: ["llama3.2:latest"] });
    await openPanel();
    await openTab("AI Provider");
    const input = screen.getByRole<HTMLInputElement>("textbox", { name: "Custom model tag" });
    expect(input.value).toBe("llama3.2");
    const card = input.closest(".settings-card") as HTMLElement;
    expect(within(card).getByText("Installed")).toBeTruthy();
    expect(within(screen.getByText("Llama 3.2 3B").closest("li")!).queryByText("Installed")).toBeNull();
  });

  it("pulls a catalogue model with its ring and progress card, then makes it active", async () => {
    const { shell, state } = core({ ai_provider: "ollama", ai_model: "mistral:7b" }, { ollama: ["mistral:7b"] });
    const pull = deferred();
    shell.answers.set("pull_ollama_model", () => pull.promise);
    await openPanel();
    await openTab("AI Provider");
    const row = screen.getByText("Qwen 2.5 3B").closest("li")!;
    fireEvent.click(within(row).getByTitle("Download model"));
    await flush();
    expect(calls(shell, "pull_ollama_model").map((call) => call.args)).toEqual([{ model: "qwen2.5:3b" }]);
    expect(within(row).getByRole("progressbar")).toBeTruthy();
    expect(screen.getByText("Starting download... (0%)")).toBeTruthy();
    for (const button of screen.getAllByTitle("Download model"))
      expect((button as HTMLButtonElement).disabled).toBe(true);
    act(() =>
      shell.emit("ollama-pull-progress", { done: false, model: "QWEN2.5:3B", percent: 55, status: "pulling manifest" }),
    );
    act(() =>
      shell.emit("ollama-pull-progress", { done: false, model: "mistral:7b", percent: 99, status: "another pull" }),
    );
    expect(screen.getByText("pulling manifest (55%)")).toBeTruthy();
    expect(within(row).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("55");
    state.ollama = ["mistral:7b", "qwen2.5:3b"];
    await act(async () => pull.resolve(null));
    await flush();
    await flush();
    expect(writes(shell)).toEqual([{ key: "ai_model", value: "qwen2.5:3b" }]);
    expect(within(row).getByText("Active")).toBeTruthy();
    expect(screen.queryByText(/\(55%\)/)).toBeNull();
  });

  it("lets a pull run on in the core after the panel closes, without listening or writing", async () => {
    const { shell } = core({ ai_provider: "ollama", ai_model: "mistral:7b" }, { ollama: ["mistral:7b"] });
    const pull = deferred();
    shell.answers.set("pull_ollama_model", () => pull.promise);
    const { view } = await openPanel();
    await openTab("AI Provider");
    fireEvent.click(within(screen.getByText("Qwen 2.5 3B").closest("li")!).getByTitle("Download model"));
    await flush();
    expect(shell.listenerCount("ollama-pull-progress")).toBe(1);
    view.unmount();
    await flush();
    expect(shell.listenerCount("ollama-pull-progress")).toBe(0);
    await act(async () => pull.resolve(null));
    await flush();
    expect(writes(shell)).toEqual([]);
  });

  it("shows a refused pull in the red box and validates the custom tag", async () => {
    const { shell } = core({ ai_provider: "ollama", ai_model: "mistral:7b" }, { ollama: ["mistral:7b"] });
    shell.failures.set("pull_ollama_model", "Ollama pull error: pull model manifest: file does not exist");
    await openPanel();
    await openTab("AI Provider");
    const input = screen.getByRole("textbox", { name: "Custom model tag" });
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Download" }).disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  nosuch:1b " } });
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await flush();
    await flush();
    expect(calls(shell, "pull_ollama_model").map((call) => call.args)).toEqual([{ model: "nosuch:1b" }]);
    expect(screen.getByText("Ollama pull error: pull model manifest: file does not exist").className).toContain(
      "error-box",
    );
    fireEvent.click(screen.getByRole("button", { name: "Set Active" }));
    await flush();
    expect(writes(shell)).toEqual([{ key: "ai_model", value: "nosuch:1b" }]);
  });

  it("starts Ollama from the setup card and checks again 3000 ms later", async () => {
    const { shell, state } = core({ ai_provider: "ollama", ai_model: "" }, { ollama: null });
    await openPanel();
    await openTab("AI Provider");
    const before = calls(shell, "check_ollama_status").length;
    fireEvent.click(screen.getByRole("button", { name: "Start Ollama" }));
    await flush();
    expect(screen.getByText("Starting Ollama...")).toBeTruthy();
    state.ollama = ["llama3.2:3b"];
    await act(async () => vi.advanceTimersByTime(2900));
    expect(calls(shell, "check_ollama_status")).toHaveLength(before);
    await act(async () => vi.advanceTimersByTime(150));
    await flush();
    expect(screen.getByText("Ollama connected")).toBeTruthy();
    expect(writes(shell)).toEqual([{ key: "ai_model", value: "llama3.2:3b" }]);
  });

  it("checks again 3000 ms after an installation that succeeded", async () => {
    const { shell, state } = core({ ai_provider: "ollama", ai_model: "mistral:7b" }, { ollama: null });
    await openPanel();
    await openTab("AI Provider");
    const before = calls(shell, "check_ollama_status").length;
    fireEvent.click(screen.getByRole("button", { name: "Complete Ollama Setup" }));
    await flush();
    expect(screen.getByText("Ollama installed via Homebrew and launched.")).toBeTruthy();
    state.ollama = ["mistral:7b"];
    await act(async () => vi.advanceTimersByTime(2900));
    expect(calls(shell, "check_ollama_status")).toHaveLength(before);
    await act(async () => vi.advanceTimersByTime(150));
    await flush();
    expect(screen.getByText("Ollama connected")).toBeTruthy();
    expect(within(screen.getByText("Mistral 7B").closest("li")!).getByText("Active")).toBeTruthy();
  });

  it("reports install and start failures in the setup card", async () => {
    const { shell } = core({ ai_provider: "ollama" }, { ollama: null });
    shell.failures.set("start_ollama", "Failed to start Ollama: ollama was not found");
    shell.answers.set("install_ollama", {
      installed: false,
      requires_manual: true,
      message: "Homebrew not found. Opened the Ollama download page.",
    });
    await openPanel();
    await openTab("AI Provider");
    fireEvent.click(screen.getByRole("button", { name: "Start Ollama" }));
    await flush();
    expect(screen.getByText("Failed to start Ollama: ollama was not found")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Complete Ollama Setup" }));
    await flush();
    expect(screen.getByText("Homebrew not found. Opened the Ollama download page.")).toBeTruthy();
    const before = calls(shell, "check_ollama_status").length;
    await act(async () => vi.advanceTimersByTime(4000));
    expect(calls(shell, "check_ollama_status")).toHaveLength(before);
  });
});

describe("Transcription", () => {
  const liveSwitch = () => screen.getByRole("switch", { name: "Live transcription" });
  const liveHint = () => document.getElementById(liveSwitch().getAttribute("aria-describedby")!)?.textContent;

  it.each<[string, Record<string, string>, string[], boolean, RegExp]>([
    [
      "on by default with the selected model on disk",
      { whisper_model: "small" },
      ["small"],
      true,
      /with the Small Whisper model/,
    ],
    [
      "on by default, asking for the model when it is not on disk",
      { whisper_model: "small" },
      ["tiny"],
      true,
      /Small Whisper model.*Download the model above/,
    ],
    [
      "off when turned off",
      { whisper_model: "base", live_transcription: "0" },
      ["base"],
      false,
      /with the Base Whisper model/,
    ],
    ["on when turned on", { live_transcription: "1" }, [], true, /with the Base Whisper model/],
  ])("the Live transcription switch is %s, and names the model", async (_, settings, downloaded, on, hint) => {
    core(settings, { downloaded });
    await openPanel();
    await openTab("Transcription");
    expect(liveSwitch().getAttribute("aria-checked")).toBe(String(on));
    expect(liveHint()).toMatch(hint);
    expect(liveHint()).toMatch(/while you record/);
  });

  it("the Live transcription switch writes live_transcription", async () => {
    const { shell } = core({ whisper_model: "base" }, { downloaded: ["base"] });
    await openPanel();
    await openTab("Transcription");
    fireEvent.click(liveSwitch());
    await flush();
    expect(liveSwitch().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(liveSwitch());
    await flush();
    expect(writes(shell)).toEqual([
      { key: "live_transcription", value: "0" },
      { key: "live_transcription", value: "1" },
    ]);
  });

  it("offers each downloaded model as a button, so the keyboard can make it active", async () => {
    const { shell } = core({ whisper_model: "base" }, { downloaded: ["tiny", "base"] });
    await openPanel();
    await openTab("Transcription");
    const choices = screen.getAllByRole("button").filter((button) => button.hasAttribute("aria-pressed"));
    const described = choices.map((button) => [
      button.querySelector(".model-row-title")?.firstChild?.textContent,
      button.getAttribute("aria-pressed"),
    ]);
    expect(described).toEqual([
      ["Tiny", "false"],
      ["Base", "true"],
    ]);
    fireEvent.click(choices[0]!);
    await flush();
    expect(writes(shell)).toEqual([{ key: "whisper_model", value: "tiny" }]);
  });

  it("downloads after confirmation with a ring, and selects a downloaded row", async () => {
    const { shell, state } = core({ whisper_model: "base" }, { downloaded: ["base"] });
    const download = deferred();
    shell.answers.set("download_model", () => download.promise);
    await openPanel();
    await openTab("Transcription");
    const base = screen.getByText("Base").closest("li")!;
    expect(within(base).getByText("Active")).toBeTruthy();
    const small = screen.getByText("Small").closest("li")!;
    fireEvent.click(small);
    await flush();
    expect(writes(shell)).toEqual([]);

    fireEvent.click(within(small).getByTitle("Download model"));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("Download Model")).toBeTruthy();
    expect(
      within(dialog).getByText("Download Small model?\nSize: ~466 MB", { normalizer: (text) => text }),
    ).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();

    fireEvent.click(within(small).getByTitle("Download model"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Download" }));
    await flush();
    expect(calls(shell, "download_model").map((call) => call.args)).toEqual([{ modelKey: "small" }]);
    act(() => shell.emit("model-download-progress", { model: "small", percent: 30 }));
    act(() => shell.emit("model-download-progress", { model: "Small", percent: 80 }));
    expect(within(small).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("30");
    expect(
      within(screen.getByText("Tiny").closest("li")!).getByTitle<HTMLButtonElement>("Download model").disabled,
    ).toBe(true);
    state.downloaded.add("small");
    await act(async () => download.resolve(null));
    await flush();
    expect(within(small).queryByRole("progressbar")).toBeNull();

    fireEvent.click(small);
    await flush();
    expect(writes(shell)).toEqual([{ key: "whisper_model", value: "small" }]);
  });

  it.each([
    [["base", "medium"], "medium"],
    [["base"], "base"],
  ])("after deleting the active model with %j downloaded writes %s", async (downloaded, expected) => {
    const { shell, state } = core({ whisper_model: "base" }, { downloaded });
    await openPanel();
    await openTab("Transcription");
    fireEvent.click(within(screen.getByText("Base").closest("li")!).getByTitle("Delete model"));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("Delete Model")).toBeTruthy();
    expect(dialog.querySelector(".dialog-message")!.textContent).toBe(
      "Delete Base model (~142 MB)?\nThis will free up disk space. You can re-download it later.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await flush();
    await flush();
    expect(calls(shell, "delete_whisper_model").map((call) => call.args)).toEqual([{ modelKey: "base" }]);
    expect(writes(shell)).toEqual([{ key: "whisper_model", value: expected }]);
    expect(state.downloaded.has("base")).toBe(false);
  });

  it("keeps a download's ring while another tab is looked at", async () => {
    const { shell, state } = core({ whisper_model: "base" }, { downloaded: ["base"] });
    const download = deferred();
    shell.answers.set("download_model", () => download.promise);
    await openPanel();
    await openTab("Transcription");
    fireEvent.click(within(screen.getByText("Medium").closest("li")!).getByTitle("Download model"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Download" }));
    await flush();
    await openTab("General");
    act(() => shell.emit("model-download-progress", { model: "medium", percent: 64 }));
    await openTab("Transcription");
    const ring = within(screen.getByText("Medium").closest("li")!).getByRole("progressbar");
    expect(ring.getAttribute("aria-valuenow")).toBe("64");
    state.downloaded.add("medium");
    await act(async () => download.resolve(null));
    await flush();
    expect(within(screen.getByText("Medium").closest("li")!).getByTitle("Delete model")).toBeTruthy();
  });

  it("deleting another model leaves the active one", async () => {
    const { shell } = core({ whisper_model: "base" }, { downloaded: ["base", "tiny"] });
    await openPanel();
    await openTab("Transcription");
    fireEvent.click(within(screen.getByText("Tiny").closest("li")!).getByTitle("Delete model"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(calls(shell, "delete_whisper_model")).toHaveLength(1);
    expect(writes(shell)).toEqual([]);
    expect(within(screen.getByText("Tiny").closest("li")!).getByTitle("Download model")).toBeTruthy();
  });
});
