// The meeting browser's harder cases: a player switched to another meeting
// mid-play, and the re-transcription dialog outliving its meeting.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MainApp } from "../main/MainApp";
import { installFakeShell, meeting } from "../test/fakeShell";
import type { Meeting } from "../types";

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
    transcribe_meeting: null,
  });
  return { shell, state };
}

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
