// The meeting browser's harder cases: a player switched to another meeting
// mid-play, the re-transcription dialog outliving its meeting, and the
// core's transcription and summary runs as their events tell them.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MainApp } from "../main/MainApp";
import { installFakeShell, meeting } from "../test/fakeShell";
import type { Meeting } from "../api";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function browserShell(meetings: Meeting[]) {
  const state = { meetings };
  const shell = installFakeShell({
    get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
    list_meetings: () => state.meetings,
    get_meeting_detail: (args: { id?: number } | undefined) => {
      const found = state.meetings.find((m) => m.id === args?.id)!;
      return { meeting: found, transcript: [], summary: null, action_items: [] };
    },
    get_speaker_timeline: () => ({ runs: [] }),
    // Both answer only once the whole run is over.
    transcribe_meeting: () => new Promise(() => undefined),
    summarize_meeting: () => new Promise(() => undefined),
  });
  return { shell, state };
}

// The core moves a meeting on and says so.
async function coreSays(
  shell: ReturnType<typeof browserShell>["shell"],
  state: { meetings: Meeting[] },
  event: string,
  payload: Record<string, unknown>,
  status?: Meeting["status"],
) {
  if (status) state.meetings = state.meetings.map((m) => (m.id === payload.meeting_id ? { ...m, status } : m));
  act(() => shell.emit(event, payload));
  await flush();
}

const runCalls = (shell: ReturnType<typeof browserShell>["shell"]) =>
  shell.calls.filter((call) => call.command === "transcribe_meeting" || call.command === "summarize_meeting");

async function select(title: string) {
  fireEvent.click(screen.getByText(title, { selector: ".meeting-item-title" }));
  await flush();
}

describe("audio player across meetings", () => {
  it("starts fresh on another meeting's audio, even when a play was still pending", async () => {
    browserShell([
      meeting(2, { title: "Second", duration_seconds: 90 }),
      meeting(1, { title: "First", duration_seconds: 30 }),
    ]);
    render(<MainApp />);
    await flush();
    await select("First");
    const audio = document.querySelector("audio")!;
    let refuse: (reason: unknown) => void = () => undefined;
    vi.spyOn(audio, "play").mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fireEvent.click(screen.getByTitle("Play"));
    fireEvent.click(screen.getByRole("slider"), { clientX: 400 });
    expect(screen.getByText("0:15 / 0:30")).toBeTruthy();

    await select("Second");
    // Switching meetings aborts the pending play; that is not a failure.
    await act(async () => refuse(new DOMException("The operation was aborted.", "AbortError")));
    expect(screen.queryByText("Playback failed")).toBeNull();
    expect(screen.getByText("0:00 / 1:30")).toBeTruthy();
    expect(screen.getByTitle("Play")).toBeTruthy();
    errors.mockRestore();
  });

  it("clears a load error when another meeting's audio is shown", async () => {
    browserShell([meeting(2, { title: "Second" }), meeting(1, { title: "First" })]);
    render(<MainApp />);
    await flush();
    await select("First");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fireEvent.error(document.querySelector("audio")!);
    expect(screen.getByText("Failed to load audio")).toBeTruthy();
    await select("Second");
    expect(screen.queryByText("Failed to load audio")).toBeNull();
    expect(document.querySelector("audio")?.getAttribute("src")).toContain("%2F2.wav");
    errors.mockRestore();
  });
});

describe("re-transcription dialog", () => {
  it("closes when another meeting is shown, so it never acts on that one", async () => {
    const { shell } = browserShell([meeting(2, { title: "Second" }), meeting(1, { title: "First" })]);
    render(<MainApp />);
    await flush();
    await select("First");
    fireEvent.click(screen.getByTitle("Re-transcribe"));
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    await select("Second");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(shell.calls.filter((call) => call.command === "transcribe_meeting")).toEqual([]);
  });

  it("keeps keyboard focus on its own buttons", async () => {
    browserShell([meeting(1, { title: "First" })]);
    render(<MainApp />);
    await flush();
    await select("First");
    fireEvent.click(screen.getByTitle("Re-transcribe"));
    const dialog = screen.getByRole("alertdialog");
    const [cancel, confirm] = within(dialog).getAllByRole("button");
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(confirm);
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("transcription progress", () => {
  it("moves the bar and the percent with the shown meeting's events, and keeps each meeting's own", async () => {
    const { shell, state } = browserShell([
      meeting(2, { title: "Next", status: "queued" }),
      meeting(1, { title: "Now", status: "queued" }),
    ]);
    render(<MainApp />);
    await flush();
    await select("Now");
    expect(screen.getByRole("status").textContent).toBe("Waiting to transcribe...");
    expect(screen.queryByRole("progressbar")).toBeNull();

    await coreSays(shell, state, "transcription-started", { meeting_id: 1 }, "transcribing");
    expect(screen.getByRole("status").textContent).toBe("Transcribing audio...");
    const bar = screen.getByRole("progressbar", { name: "Transcription progress" });
    expect([
      bar.getAttribute("aria-valuemin"),
      bar.getAttribute("aria-valuenow"),
      bar.getAttribute("aria-valuemax"),
    ]).toEqual(["0", "0", "100"]);
    expect(screen.queryByText(/%$/)).toBeNull();

    await coreSays(shell, state, "transcription-progress", { meeting_id: 1, percent: 7 });
    await coreSays(shell, state, "transcription-progress", { meeting_id: 2, percent: 90 });
    await coreSays(shell, state, "transcription-progress", { meeting_id: 1, percent: 42 });
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("42");
    expect(screen.getByText("42%")).toBeTruthy();

    // Another meeting and back: the percent heard meanwhile is still there.
    await select("Next");
    expect(screen.queryByRole("progressbar")).toBeNull();
    await coreSays(shell, state, "transcription-progress", { meeting_id: 1, percent: 58 });
    await select("Now");
    expect(screen.getByText("58%")).toBeTruthy();

    await coreSays(shell, state, "transcription-complete", { meeting_id: 1 }, "summarizing");
    await coreSays(shell, state, "summarization-started", { meeting_id: 1 });
    expect(screen.getByRole("status").textContent).toBe("Summarizing with AI...");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(runCalls(shell)).toEqual([]);
  });
});

describe("failure panel", () => {
  it.each([
    ["transcription-failed", "transcription-started", "Couldn't transcribe this meeting", "transcribe_meeting"],
    ["summarization-failed", "summarization-started", "Couldn't summarize this meeting", "summarize_meeting"],
  ])("after %s shows the reason, and Try again runs %s again", async (failed, started, title, command) => {
    const { shell, state } = browserShell([meeting(2, { title: "Other" }), meeting(1, { title: "Shown" })]);
    render(<MainApp />);
    await flush();
    await select("Shown");
    await coreSays(shell, state, failed, { meeting_id: 2, message: "Not this one" });
    expect(screen.queryByRole("alert")).toBeNull();

    const message = "Model download request failed: server answered 404 Not Found";
    await coreSays(shell, state, failed, { meeting_id: 1, message });
    const alert = screen.getByRole("alert");
    expect(within(alert).getByText(title)).toBeTruthy();
    expect(within(alert).getByText(message)).toBeTruthy();
    fireEvent.click(within(alert).getByRole("button", { name: "Try again" }));
    await flush();
    expect(runCalls(shell)).toEqual([{ command, args: { meetingId: 1 } }]);
    expect(screen.queryByRole("alert")).toBeNull();

    // It comes back with the next failure; the next start or another meeting dismisses it.
    await coreSays(shell, state, failed, { meeting_id: 1, message });
    expect(screen.getByRole("alert")).toBeTruthy();
    await coreSays(shell, state, started, { meeting_id: 1 });
    expect(screen.queryByRole("alert")).toBeNull();
    await coreSays(shell, state, failed, { meeting_id: 1, message });
    await select("Other");
    expect(screen.queryByRole("alert")).toBeNull();
    await select("Shown");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(runCalls(shell)).toHaveLength(1);
  });

  it("says Transcription failed. for a meeting stored as failed, and shows a refused run's reason", async () => {
    const { shell } = browserShell([meeting(1, { title: "Broken", status: "failed" })]);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<MainApp />);
    await flush();
    await select("Broken");
    expect(screen.getByRole("alert").textContent).toContain("Transcription failed.");

    shell.failures.set("transcribe_meeting", "Audio file not found: /data/recordings/1.wav");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("Audio file not found: /data/recordings/1.wav");

    // The same for the Re-transcribe button.
    shell.failures.set("transcribe_meeting", "This meeting is already being transcribed");
    fireEvent.click(screen.getByTitle("Re-transcribe"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Re-transcribe" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("This meeting is already being transcribed");
    expect(runCalls(shell)).toHaveLength(2);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
