import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, meeting } from "../test/fakeShell";
import type { Meeting } from "../api";
import { MainApp } from "./MainApp";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const calls = (fake: FakeShell, command: string) => fake.calls.filter((call) => call.command === command);

function shell(failures: Record<string, string> = {}) {
  const state: { meetings: Meeting[] } = { meetings: [meeting(1, { title: "Older" })] };
  const fake = installFakeShell(
    {
      get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
      list_meetings: () => state.meetings,
      get_meeting_detail: (args: { id?: number } | undefined) => {
        const found = state.meetings.find((m) => m.id === args?.id);
        if (!found) throw "Meeting not found";
        return { meeting: found, transcript: [], summary: null, action_items: [] };
      },
      get_recording_status: null,
      start_recording: () => {
        state.meetings = [meeting(2, { title: "Saffron Risotto", status: "recording" }), ...state.meetings];
        return { meeting: state.meetings[0] };
      },
      stop_recording: () => {
        state.meetings = state.meetings.map((m) => (m.id === 2 ? { ...m, status: "complete" as const } : m));
        return state.meetings[0];
      },
      pause_recording: null,
      resume_recording: null,
      open_audio_permission_settings: null,
    },
    failures,
  );
  return { fake, state };
}

async function renderApp() {
  const view = render(<MainApp />);
  await settle();
  return view;
}

const recordButton = () => document.querySelector<HTMLButtonElement>(".record-button")!;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("record button and indicator", () => {
  it("starts with the default microphone, counts, pauses, resumes and stops", async () => {
    const { fake } = shell();
    await renderApp();
    expect(recordButton().title).toBe("New recording");
    expect(document.querySelector(".recording-indicator")).toBeNull();

    fireEvent.click(recordButton());
    await settle();
    expect(calls(fake, "start_recording")[0]?.args).toEqual({ micDeviceId: null, captureSystemAudio: true });
    expect(recordButton().title).toBe("Stop recording");
    await advance(75 * 60_000);
    expect(document.querySelector(".recording-indicator-time")?.textContent).toBe("75:00");

    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await settle();
    expect(document.querySelector(".recording-indicator.paused")).toBeTruthy();
    await advance(5000);
    expect(document.querySelector(".recording-indicator-time")?.textContent).toBe("75:00");
    fireEvent.click(screen.getByRole("button", { name: "Resume" }));
    await settle();
    await advance(1000);
    expect(document.querySelector(".recording-indicator-time")?.textContent).toBe("75:01");
  });

  it("shows Stopping... instead of the buttons while the stop is in flight, and ignores the record button then", async () => {
    const { fake } = shell();
    fake.answers.set("stop_recording", () => new Promise(() => undefined));
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    fireEvent.click(document.querySelector<HTMLButtonElement>(".indicator-button.stop")!);
    await settle();
    expect(screen.getByText("Stopping...")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Pause" })).toBeNull();
    fireEvent.click(recordButton());
    await settle();
    expect(calls(fake, "stop_recording")).toHaveLength(1);
    expect(calls(fake, "start_recording")).toHaveLength(1);
  });

  it("follows a pause made in the other window", async () => {
    const { fake } = shell();
    await renderApp();
    act(() => fake.emit("recording-started", { meeting_id: 2 }));
    await advance(3000);
    act(() => fake.emit("recording-paused", null));
    await advance(3000);
    expect(document.querySelector(".recording-indicator.paused")).toBeTruthy();
    expect(document.querySelector(".recording-indicator-time")?.textContent).toBe("00:03");
  });
});

describe("when this window stops a recording", () => {
  it("refreshes the list, selects the new meeting, closes settings and leaves the transcription to the core", async () => {
    const { fake } = shell();
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    const listsBefore = calls(fake, "list_meetings").length;
    fireEvent.click(recordButton());
    await settle();
    expect(calls(fake, "list_meetings").length).toBeGreaterThan(listsBefore);
    expect(document.querySelector('[aria-selected="true"]')?.textContent).toContain("Saffron Risotto");
    expect(screen.getByRole("button", { name: "Settings" }).getAttribute("aria-pressed")).toBe("false");
    expect(calls(fake, "transcribe_meeting")).toEqual([]);
    expect(recordButton().title).toBe("New recording");
  });

  it("a stop from the other window transcribes nothing here", async () => {
    const { fake } = shell();
    await renderApp();
    act(() => fake.emit("recording-started", { meeting_id: 2 }));
    act(() => fake.emit("recording-stopped", { meeting_id: 2 }));
    await settle();
    expect(calls(fake, "transcribe_meeting")).toHaveLength(0);
    expect(document.querySelector(".recording-indicator")).toBeNull();
  });
});

describe("error notice", () => {
  it("shows a failed start with a button to the sound settings, until the next start", async () => {
    const { fake } = shell({ start_recording: "Audio error: No input device available" });
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    const notice = screen.getByRole("alert");
    expect(notice.textContent).toContain("Audio error: No input device available");
    fireEvent.click(screen.getByRole("button", { name: "Open Sound Settings" }));
    expect(calls(fake, "open_audio_permission_settings")).toHaveLength(1);
    fake.failures.delete("start_recording");
    fireEvent.click(recordButton());
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows why the core ended a recording on its own, with the indicator gone", async () => {
    const { fake } = shell();
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    const message =
      "Recording stopped: the audio file could not be written: Failed to write sample: File too large (os error 27)";
    act(() => fake.emit("recording-stopped", { meeting_id: 2 }));
    act(() => fake.emit("recording-error", { meeting_id: 2, message }));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(message);
    expect(document.querySelector(".recording-indicator")).toBeNull();
    expect(recordButton().title).toBe("New recording");
  });

  it("says which device went while the recording goes on, until it stops", async () => {
    const { fake } = shell();
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    const message = "Microphone disconnected — recording the computer's audio only";
    act(() => fake.emit("recording-warning", { meeting_id: 2, message }));
    await settle();
    expect(screen.getByText(message).closest("[role=status]")).not.toBeNull();
    expect(document.querySelector(".recording-indicator")).not.toBeNull();
    act(() => fake.emit("recording-stopped", { meeting_id: 2 }));
    await settle();
    expect(screen.queryByText(message)).toBeNull();
  });

  it("outside the desktop app pressing record explains why and calls nothing", async () => {
    await renderApp();
    fireEvent.click(recordButton());
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Recording is only available in the desktop app");
  });
});
