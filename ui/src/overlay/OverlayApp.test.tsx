import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, meeting } from "../test/fakeShell";
import { OverlayApp } from "./OverlayApp";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

const DEVICES = [
  { id: "pulse:monitor", name: "Monitor of Speakers", device_type: "output", is_default: true },
  { id: "pulse:usb", name: "USB Microphone", device_type: "input", is_default: false },
  { id: "pulse:built-in", name: "Built-in Microphone", device_type: "input", is_default: true },
];

let dragging: ReturnType<typeof vi.fn>;

function shell(answers: Record<string, unknown> = {}, failures: Record<string, string> = {}): FakeShell {
  const fake = installFakeShell(
    {
      get_recording_status: null,
      list_audio_devices: DEVICES,
      start_recording: { meeting: meeting(21, { status: "recording" }) },
      stop_recording: meeting(21),
      pause_recording: null,
      resume_recording: null,
      compact_overlay: null,
      expand_overlay: null,
      collapse_overlay: null,
      set_overlay_pill_width: null,
      open_main_window: null,
      hide_overlay: null,
      set_setting: null,
      quit_app: null,
      ...answers,
    },
    failures,
  );
  dragging = vi.fn(() => Promise.resolve());
  Object.assign(window.__CORVANE__!, { startDragging: dragging });
  return fake;
}

const calls = (fake: FakeShell, command: string) => fake.calls.filter((call) => call.command === command);
const pill = () => document.querySelector<HTMLElement>(".overlay-pill")!;
const logo = () => screen.getByRole("button", { name: "Open Corvane controls" });

async function mount() {
  const view = render(<OverlayApp />);
  await settle();
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
  document.documentElement.classList.remove("overlay-opaque");
});

describe("pill size", () => {
  it("compacts the window when it appears and draws only the logo", async () => {
    const fake = shell();
    await mount();
    expect(calls(fake, "compact_overlay")).toHaveLength(1);
    expect(pill().style.width).toBe("48px");
    expect(document.querySelector(".pill-controls")?.hasAttribute("inert")).toBe(true);
  });

  it("widens the window before growing on hover: 118 idle, 176 recording", async () => {
    const fake = shell();
    await mount();
    fireEvent.pointerEnter(pill());
    expect(calls(fake, "set_overlay_pill_width").at(-1)?.args).toEqual({ recording: false });
    expect(pill().style.width).toBe("118px");
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(pill().style.width).toBe("176px");
    expect(calls(fake, "set_overlay_pill_width").at(-1)?.args).toEqual({ recording: true });
  });

  it("shrinks the window 280 ms after the pointer leaves, unless it comes back", async () => {
    const fake = shell();
    await mount();
    fireEvent.pointerEnter(pill());
    fireEvent.pointerLeave(pill());
    expect(pill().style.width).toBe("48px");
    await advance(279);
    expect(calls(fake, "compact_overlay")).toHaveLength(1);
    await advance(1);
    expect(calls(fake, "compact_overlay")).toHaveLength(2);

    fireEvent.pointerEnter(pill());
    fireEvent.pointerLeave(pill());
    await advance(200);
    fireEvent.pointerEnter(pill());
    await advance(1000);
    expect(calls(fake, "compact_overlay")).toHaveLength(2);
    expect(pill().style.width).toBe("118px");
  });

  it("ignores failed sizing commands", async () => {
    shell({}, { compact_overlay: "Overlay window not found", set_overlay_pill_width: "Overlay window not found" });
    await mount();
    fireEvent.pointerEnter(pill());
    await settle();
    expect(pill().style.width).toBe("118px");
  });
});

describe("moving and opening", () => {
  it("a press on the logo that moves 3 pixels or less opens the panel", async () => {
    const fake = shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 20, clientY: 20 });
    fireEvent.mouseMove(logo(), { buttons: 1, clientX: 23, clientY: 17 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 23, clientY: 17 });
    await settle();
    expect(dragging).not.toHaveBeenCalled();
    expect(calls(fake, "expand_overlay")).toHaveLength(1);
    expect(screen.getByText("Corvane")).toBeTruthy();
  });

  it("a press that moved the window is over: the next click opens the panel", async () => {
    const fake = shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 20, clientY: 20 });
    fireEvent.mouseMove(logo(), { buttons: 1, clientX: 40, clientY: 20 });
    // The window manager keeps the release; the page sees the next press only.
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 20, clientY: 20 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 20, clientY: 20 });
    await settle();
    expect(dragging).toHaveBeenCalledTimes(1);
    expect(calls(fake, "expand_overlay")).toHaveLength(1);
  });

  it("a move that leaves the logo at once still moves the window", async () => {
    shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 20, clientY: 20 });
    fireEvent.mouseMove(document.body, { buttons: 1, clientX: 90, clientY: 30 });
    expect(dragging).toHaveBeenCalledTimes(1);
  });

  it("one that moves 4 pixels moves the window and does not open the panel", async () => {
    const fake = shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 20, clientY: 20 });
    fireEvent.mouseMove(logo(), { buttons: 1, clientX: 24, clientY: 20 });
    fireEvent.mouseMove(logo(), { buttons: 1, clientX: 30, clientY: 20 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 30, clientY: 20 });
    await settle();
    expect(dragging).toHaveBeenCalledTimes(1);
    expect(calls(fake, "expand_overlay")).toHaveLength(0);
  });

  it("a press on the pill's body moves the window; one on its buttons does not", async () => {
    shell();
    await mount();
    fireEvent.pointerEnter(pill());
    fireEvent.mouseDown(pill(), { button: 0 });
    expect(dragging).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByRole("button", { name: "Record" }), { button: 0 });
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Microphone" }), { button: 0 });
    expect(dragging).toHaveBeenCalledTimes(1);
  });

  it("the panel collapses back to the pill, which compacts the window again", async () => {
    const fake = shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 5, clientY: 5 });
    await settle();
    fireEvent.mouseDown(screen.getByText("Corvane"), { button: 0 });
    expect(dragging).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    await settle();
    expect(calls(fake, "collapse_overlay")).toHaveLength(1);
    expect(calls(fake, "compact_overlay")).toHaveLength(2);
    expect(pill()).toBeTruthy();
  });
});

describe("recording from the pill", () => {
  it("records with the default microphone, and with the one chosen over the mic icon", async () => {
    const fake = shell();
    await mount();
    fireEvent.pointerEnter(pill());
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Microphone" });
    expect(select.value).toBe("pulse:built-in");
    expect([...select.options].map((option) => option.textContent)).toEqual(["USB Microphone", "Built-in Microphone"]);
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({
      micDeviceId: "pulse:built-in",
      captureSystemAudio: true,
    });

    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    await advance(2500); // "Saved – transcribing…" first
    fireEvent.change(screen.getByRole("combobox", { name: "Microphone" }), { target: { value: "pulse:usb" } });
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[1]?.args).toEqual({ micDeviceId: "pulse:usb", captureSystemAudio: true });
  });

  it("with no input device shows the icon alone and records with the default microphone", async () => {
    const fake = shell({ list_audio_devices: [DEVICES[0]] });
    await mount();
    fireEvent.pointerEnter(pill());
    expect(screen.queryByRole("combobox")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({ micDeviceId: null, captureSystemAudio: true });
  });

  it("a failed device list is the same as no device", async () => {
    const fake = shell({}, { list_audio_devices: "Audio error: no server" });
    await mount();
    fireEvent.pointerEnter(pill());
    expect(screen.queryByRole("combobox")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({ micDeviceId: null, captureSystemAudio: true });
  });

  it("shows the pulsing dot and the timer, pauses, resumes and stops, leaving the transcription to the core", async () => {
    const fake = shell();
    await mount();
    fireEvent.pointerEnter(pill());
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    await advance(65_000);
    expect(document.querySelector(".pill-dot")).toBeTruthy();
    expect(document.querySelector(".pill-timer")?.textContent).toBe("01:05");
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await settle();
    expect(screen.getByRole("button", { name: "Resume" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Resume" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    act(() => fake.emit("recording-stopped", null));
    await settle();
    expect(calls(fake, "stop_recording")).toHaveLength(1);
    expect(calls(fake, "transcribe_meeting")).toEqual([]);
  });

  it("follows a recording started in the other window", async () => {
    const fake = shell();
    await mount();
    act(() => fake.emit("recording-started", { meeting_id: 30 }));
    fireEvent.pointerEnter(pill());
    expect(pill().style.width).toBe("176px");
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
  });
});

describe("the microphone chosen in the overlay", () => {
  const microphone = () => screen.getByRole<HTMLSelectElement>("combobox", { name: "Microphone" });
  const openPanel = async () => {
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 5, clientY: 5 });
    await settle();
  };
  const collapse = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    await settle();
  };

  it("chosen in the panel, stays chosen in the pill and is the one the pill records with", async () => {
    const fake = shell();
    await mount();
    await openPanel();
    fireEvent.change(microphone(), { target: { value: "pulse:usb" } });
    await collapse();
    fireEvent.pointerEnter(pill());
    expect(microphone().value).toBe("pulse:usb");
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({ micDeviceId: "pulse:usb", captureSystemAudio: true });
  });

  it("chosen in the pill, stays chosen through the panel and back", async () => {
    const fake = shell();
    await mount();
    fireEvent.pointerEnter(pill());
    fireEvent.change(microphone(), { target: { value: "pulse:usb" } });
    await openPanel();
    expect(microphone().value).toBe("pulse:usb");
    await collapse();
    await openPanel();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({ micDeviceId: "pulse:usb", captureSystemAudio: true });
    expect(calls(fake, "list_audio_devices")).toHaveLength(1);
  });
});

describe("while recording, without the pointer", () => {
  it("keeps the dot, the timer and Stop in sight, then says the recording was saved and folds", async () => {
    const fake = shell();
    await mount();
    act(() => fake.emit("recording-started", { meeting_id: 21 }));
    await settle();
    expect(pill().style.width).toBe("176px");
    expect(calls(fake, "set_overlay_pill_width").at(-1)?.args).toEqual({ recording: true });
    expect(document.querySelector(".pill-controls")?.hasAttribute("inert")).toBe(false);
    await advance(3000);
    expect(document.querySelector(".pill-timer")?.textContent).toBe("00:03");

    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Saved – transcribing…");
    expect(pill().style.width).toBe("176px");
    const compacted = calls(fake, "compact_overlay").length;
    await advance(2500);
    expect(screen.queryByRole("status")).toBeNull();
    expect(pill().style.width).toBe("48px");
    await advance(280);
    expect(calls(fake, "compact_overlay")).toHaveLength(compacted + 1);
  });
});

describe("overlay menu", () => {
  it.each([
    ["Open Corvane", [["open_main_window", undefined]]],
    [
      "Hide overlay",
      [
        ["set_setting", { key: "overlay_enabled", value: "0" }],
        ["hide_overlay", undefined],
      ],
    ],
    ["Quit", [["quit_app", undefined]]],
  ] as const)("a right click on the pill opens it; %s asks the core", async (item, expected) => {
    const fake = shell();
    await mount();
    fireEvent.contextMenu(pill());
    await settle();
    expect(calls(fake, "expand_overlay")).toHaveLength(1);
    expect(screen.getAllByRole("menuitem").map((entry) => entry.textContent)).toEqual([
      "Open Corvane",
      "Hide overlay",
      "Quit",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: item }));
    await settle();
    const asked = fake.calls
      .filter((call) => ["open_main_window", "set_setting", "hide_overlay", "quit_app"].includes(call.command))
      .map((call) => [call.command, call.args]);
    expect(asked).toEqual(expected);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens from the panel's header and closes with Escape", async () => {
    shell();
    await mount();
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 5, clientY: 5 });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("panel", () => {
  async function openPanel() {
    fireEvent.mouseDown(logo(), { button: 0, buttons: 1, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(logo(), { button: 0, clientX: 5, clientY: 5 });
    await settle();
  }

  it("lists detected meetings and marks the default microphone", async () => {
    const fake = shell();
    await mount();
    act(() =>
      fake.emit("meeting-detection-changed", {
        meetings: [
          { app_name: "Zoom", source: "native" },
          { app_name: "Google Meet", source: "browser" },
        ],
      }),
    );
    await openPanel();
    expect([...document.querySelectorAll(".panel-detected-name")].map((item) => item.textContent)).toEqual([
      "Zoom",
      "Google Meet",
    ]);
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Microphone" });
    expect([...select.options].map((option) => option.textContent)).toEqual([
      "USB Microphone",
      "Built-in Microphone (default)",
    ]);
    expect(select.value).toBe("pulse:built-in");
    act(() => fake.emit("meeting-detection-changed", { meetings: [] }));
    expect(document.querySelectorAll(".panel-detected-name")).toHaveLength(0);
  });

  it("shows the last two lines said as a caption, only while recording, and keeps them across folding", async () => {
    const caption = () =>
      [...document.querySelectorAll(".panel-caption-line")].map((line) => [
        line.querySelector(".panel-caption-speaker")?.textContent ?? null,
        line.textContent,
      ]);
    const say = (meetingId: number, content: string, speaker: string, stage: object = {}) =>
      act(() =>
        fake.emit("transcript-live", {
          meeting_id: meetingId,
          segments: [{ start_ms: 0, end_ms: 1000, speaker, content }],
          ...stage,
        }),
      );
    const fake = shell();
    await mount();
    act(() => fake.emit("recording-started", { meeting_id: 21 }));
    say(21, "Can everyone hear me?", "You");
    expect(document.querySelector(".panel-caption")).toBeNull();
    await openPanel();
    say(21, "Yes, loud and clear.", "Other");
    say(21, "Good, then let's begin.", "You");
    say(99, "Another meeting's words", "Other");
    expect(caption()).toEqual([
      ["Other", "OtherYes, loud and clear."],
      ["You", "YouGood, then let's begin."],
    ]);

    // A draft is the newest line at once, until its final text takes its place.
    say(21, "the bud get first", "Other", { draft: true });
    expect(caption().at(-1)).toEqual(["Other", "Otherthe bud get first"]);
    say(21, "The budget first.", "Other", { until_ms: 1000 });
    expect(caption()).toEqual([
      ["You", "YouGood, then let's begin."],
      ["Other", "OtherThe budget first."],
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    await settle();
    await openPanel();
    expect(caption()).toHaveLength(2);

    act(() => fake.emit("recording-stopped", { meeting_id: 21 }));
    expect(document.querySelector(".panel-caption")).toBeNull();
  });

  it("says when a recording started by itself, whether seen as it starts or found running", async () => {
    const automatic = () => screen.queryByText("Recording automatically");
    const fake = shell();
    await mount();
    await openPanel();
    act(() => fake.emit("recording-started", { meeting_id: 30, automatic: true }));
    expect(automatic()).toBeTruthy();
    act(() => fake.emit("recording-stopped", { meeting_id: 30 }));
    expect(automatic()).toBeNull();
    act(() => fake.emit("recording-started", { meeting_id: 31 }));
    expect(automatic()).toBeNull();
    act(() => fake.emit("recording-stopped", { meeting_id: 31 }));

    fake.answers.set("get_recording_status", {
      meeting_id: 32,
      elapsed_seconds: 75,
      is_paused: false,
      automatic: true,
    });
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(automatic()).toBeTruthy();
  });

  it("shows the buttons of each status, the panel timer, Paused and Stopping...", async () => {
    let finishStop: (value: unknown) => void = () => undefined;
    const fake = shell({ stop_recording: () => new Promise((resolve) => (finishStop = resolve)) });
    await mount();
    await openPanel();
    expect(screen.getByRole("button", { name: "Record" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    await advance(3661_000);
    expect(document.querySelector(".panel-timer")?.textContent).toBe("1:01:01");
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await settle();
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Resume" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(screen.getByText("Stopping...")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    finishStop(meeting(21));
    await settle();
    expect(screen.getByRole("button", { name: "Record" })).toBeTruthy();
    expect(calls(fake, "transcribe_meeting")).toHaveLength(0);
  });

  it("shows the controller's error at the bottom", async () => {
    shell({}, { start_recording: "Audio error: No input device available" });
    await mount();
    await openPanel();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await settle();
    expect(document.querySelector(".panel-error")?.textContent).toBe("Audio error: No input device available");
  });
});

describe("without a compositing manager", () => {
  it("paints the whole window instead of leaving see-through corners", async () => {
    shell();
    Object.defineProperty(window.__CORVANE__!, "composited", { value: false, configurable: true });
    await mount();
    expect(document.documentElement.classList.contains("overlay-opaque")).toBe(true);
  });

  it("stays see-through with one", async () => {
    shell();
    Object.defineProperty(window.__CORVANE__!, "composited", { value: true, configurable: true });
    await mount();
    expect(document.documentElement.classList.contains("overlay-opaque")).toBe(false);
  });
});
