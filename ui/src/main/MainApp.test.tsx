import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, meeting } from "../test/fakeShell";
import type { Meeting, MeetingDetailResponse } from "../api";
import { MainApp } from "./MainApp";

// Every event after which the meeting list may have changed, as the page
// must hear them.
const LIST_EVENTS = [
  "recording-started",
  "recording-stopped",
  "transcription-started",
  "transcription-complete",
  "transcription-failed",
  "summarization-started",
  "summarization-complete",
  "summarization-failed",
];

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function detailOf(item: Meeting, extra: Partial<MeetingDetailResponse> = {}): MeetingDetailResponse {
  return { meeting: item, transcript: [], summary: null, action_items: [], ...extra };
}

// A shell whose meetings and details the test can change between refreshes.
function shellWith(meetings: Meeting[], details: Record<number, Partial<MeetingDetailResponse>> = {}) {
  const state = { meetings, details };
  const shell = installFakeShell({
    get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
    list_meetings: () => state.meetings,
    get_meeting_detail: (args: { id?: number } | undefined) => {
      const found = state.meetings.find((m) => m.id === args?.id);
      if (!found) throw "Meeting not found";
      return detailOf(found, state.details[found.id]);
    },
    transcribe_meeting: null,
    set_setting: null,
  });
  return { shell, state };
}

async function renderApp() {
  const view = render(<MainApp />);
  await flush();
  await flush();
  return view;
}

const calls = (shell: FakeShell, command: string) => shell.calls.filter((call) => call.command === command);

async function select(title: string) {
  fireEvent.click(screen.getByText(title, { selector: ".meeting-item-title" }));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date(2025, 2, 12, 14, 0));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("first start", () => {
  it("shows Loading... until the first-run check, then the setup wizard", async () => {
    let answer: (value: string) => void = () => undefined;
    installFakeShell({
      get_setting: () => new Promise<string>((resolve) => (answer = resolve)),
      list_meetings: [],
      set_setting: null,
    });
    render(<MainApp />);
    expect(document.body.textContent).toBe("Loading...");
    await act(async () => answer("0"));
    await flush();
    expect(screen.getByText("Welcome to Corvane")).toBeTruthy();
    expect(screen.getByText("Step 1 of 5")).toBeTruthy();
    expect(screen.getByText("Choose your setup mode")).toBeTruthy();
  });

  it("shows the welcome screen when the first-run read fails", async () => {
    installFakeShell({ list_meetings: [] }, { get_setting: "Database error: locked" });
    await renderApp();
    expect(screen.getByText("Welcome to Corvane")).toBeTruthy();
  });

  it("outside the desktop app shows an empty browser and never throws", async () => {
    await renderApp();
    expect(screen.getByText("No meetings yet")).toBeTruthy();
    expect(screen.getByText("Record your first meeting")).toBeTruthy();
    expect(screen.queryByText("Welcome to Corvane")).toBeNull();
  });
});

describe("meeting list", () => {
  it("groups meetings by day and refreshes on the events that change a meeting's status", async () => {
    const { shell, state } = shellWith([
      meeting(3, { created_at: "2025-03-12 10:00:00", title: "Standup" }),
      meeting(2, { created_at: "2025-03-11 10:00:00", title: "Planning", duration_seconds: null }),
      meeting(1, { created_at: "2025-01-02 10:00:00", title: "Kick-off" }),
    ]);
    await renderApp();
    const list = screen.getByRole("listbox", { name: "Meetings" });
    expect(
      within(list)
        .getAllByRole("presentation")
        .map((label) => label.textContent),
    ).toEqual(["Today", "Yesterday", "January 2025"]);
    expect(within(list).getByText("Planning").nextSibling?.textContent).toBe("10:00 AM—");

    for (const event of LIST_EVENTS) {
      const before = calls(shell, "list_meetings").length;
      state.meetings = [meeting(9, { created_at: "2025-03-12 12:00:00", title: event }), ...state.meetings];
      shell.emit(event, { meeting_id: 9 });
      await flush();
      expect(calls(shell, "list_meetings").length, event).toBe(before + 1);
      expect(screen.getByText(event)).toBeTruthy();
    }
    const before = calls(shell, "list_meetings").length;
    shell.emit("transcription-progress", { meeting_id: 9, percent: 10 });
    shell.emit("recording-paused", null);
    await flush();
    expect(calls(shell, "list_meetings").length).toBe(before);
  });

  it("moves the selection to the first meeting when the selected one disappears", async () => {
    const { shell, state } = shellWith([meeting(2, { title: "Two" }), meeting(1, { title: "One" })]);
    await renderApp();
    await select("One");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("One");
    state.meetings = [meeting(3, { title: "Three" }), meeting(2, { title: "Two" })];
    shell.emit("recording-started", { meeting_id: 3 });
    await flush();
    await flush();
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Three");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Three");
  });

  it("is moved through with the arrow keys and opened with Enter", async () => {
    shellWith([meeting(3, { title: "C" }), meeting(2, { title: "B" }), meeting(1, { title: "A" })]);
    await renderApp();
    const list = screen.getByRole("listbox", { name: "Meetings" });
    fireEvent.focus(list);
    expect(list.getAttribute("aria-activedescendant")).toBe("meeting-3");
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(list.getAttribute("aria-activedescendant")).toBe("meeting-2");
    fireEvent.keyDown(list, { key: "Enter" });
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("B");
    fireEvent.keyDown(list, { key: "End" });
    fireEvent.keyDown(list, { key: "Enter" });
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A");
  });

  it("unsubscribes on unmount, including subscriptions still being set up", async () => {
    const { shell } = shellWith([]);
    const view = await renderApp();
    // The meeting list, the recording controller and the live transcripts each listen.
    expect(shell.listenerCount("recording-started")).toBe(3);
    view.unmount();
    await flush();
    for (const event of [...LIST_EVENTS, "transcript-live", "transcript-live-paused"]) {
      expect(shell.listenerCount(event), event).toBe(0);
    }
  });
});

describe("meeting detail", () => {
  const transcript = [
    { id: 1, meeting_id: 1, speaker: "You", start_ms: 0, end_ms: 1000, content: "Hello there." },
    { id: 2, meeting_id: 1, speaker: null, start_ms: 61_000, end_ms: 62_000, content: "No speaker here." },
  ];

  it("shows the header, metadata and each tab's content", async () => {
    shellWith([meeting(1, { title: "Design review", status: "complete", duration_seconds: 3725 })], {
      1: {
        transcript,
        summary: { overview: "We reviewed the design.", key_points: ["Colours", "Fonts"], decisions: [] },
        action_items: [
          { id: 1, description: "Send notes", assignee: "Ana", completed: true },
          { id: 2, description: "Book room", assignee: null, completed: false },
        ],
      },
    });
    await renderApp();
    await select("Design review");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Design review");
    expect(screen.getByText("Duration:").nextSibling?.textContent).toBe("1h 2m");
    expect(screen.getByText("Status:").nextSibling?.textContent).toBe("Complete");
    expect(screen.getByText("Created:").nextSibling?.textContent).toMatch(/^Mar 10, 2025 at \d{1,2}:00\sAM$/);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Transcript");

    const rows = document.querySelectorAll(".transcript-row");
    expect([...rows].map((row) => row.textContent)).toEqual(["00:00YouHello there.", "01:01No speaker here."]);

    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    expect(screen.getByText("Overview")).toBeTruthy();
    expect(screen.getByText("Key Points")).toBeTruthy();
    expect(screen.queryByText("Decisions")).toBeNull();

    fireEvent.click(screen.getByRole("tab", { name: "Action Items" }));
    expect(screen.getByText("Assigned to Ana")).toBeTruthy();
    expect(screen.getByText("Book room").parentElement?.textContent).toBe("Book room");

    // The arrow keys walk the tabs, taking the focus along.
    fireEvent.keyDown(screen.getByRole("tab", { selected: true }), { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { selected: true })).toBe(document.activeElement);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Summary");
    expect(screen.getAllByRole("tab").filter((tab) => tab.tabIndex === 0)).toHaveLength(1);
  });

  it.each([
    ["queued", "Waiting to transcribe...", "Extracting action items...", "No summary available"],
    ["transcribing", "Transcribing audio...", "Extracting action items...", "No summary available"],
    ["summarizing", "Summarizing with AI...", "Extracting action items...", "Generating summary..."],
    ["complete", null, "No action items were found for this meeting", "No summary available"],
  ] as const)("while %s shows its banner and empty tabs", async (status, banner, actions, summary) => {
    shellWith([meeting(1, { status })]);
    await renderApp();
    await select("Meeting 1");
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(banner);
    expect(screen.queryByTitle("Re-transcribe") !== null).toBe(banner === null);
    fireEvent.click(screen.getByRole("tab", { name: "Action Items" }));
    expect(screen.getByText(actions)).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    expect(screen.getByText(summary)).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    expect(screen.getByText("No transcript available")).toBeTruthy();
  });

  it.each([
    ["no audio", { audio_path: null }],
    ["a recording in progress", { status: "recording" as const }],
  ])("offers no player and no re-transcription for %s", async (_, overrides) => {
    shellWith([meeting(1, overrides)]);
    await renderApp();
    await select("Meeting 1");
    expect(screen.queryByTitle("Re-transcribe")).toBeNull();
    expect(screen.queryByTitle("Play")).toBeNull();
  });

  it("refreshes only for events about the shown meeting", async () => {
    const { shell } = shellWith([meeting(2, { title: "Other" }), meeting(1, { title: "Shown" })]);
    await renderApp();
    await select("Shown");
    const before = calls(shell, "get_meeting_detail").length;
    shell.emit("transcription-complete", { meeting_id: 2 });
    await flush();
    expect(calls(shell, "get_meeting_detail").length).toBe(before);
    const events = [
      "recording-stopped",
      "transcription-started",
      "transcription-complete",
      "transcription-failed",
      "summarization-started",
      "summarization-complete",
      "summarization-failed",
    ];
    for (const event of [...events, "transcription-progress"]) shell.emit(event, { meeting_id: 1, percent: 5 });
    await flush();
    expect(calls(shell, "get_meeting_detail").length).toBe(before + events.length);
  });

  it("shows the meeting a clicked notification asks for, with the list reloaded", async () => {
    const { shell, state } = shellWith([meeting(2, { title: "Second" }), meeting(1, { title: "First" })]);
    await renderApp();
    await select("First");
    state.meetings = [meeting(3, { title: "Just recorded" }), ...state.meetings];
    shell.emit("open-meeting", { meeting_id: 3 });
    await flush();
    await flush();
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Just recorded");
  });

  it("keeps the chosen tab when another meeting is selected", async () => {
    shellWith([meeting(2, { title: "Second" }), meeting(1, { title: "First" })]);
    await renderApp();
    await select("First");
    fireEvent.click(screen.getByRole("tab", { name: "Action Items" }));
    await select("Second");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Second");
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Action Items");
  });

  it("ignores a late reply for a meeting that is no longer selected", async () => {
    const { shell } = shellWith([meeting(2, { title: "Fast" }), meeting(1, { title: "Slow" })]);
    const replies: ((detail: MeetingDetailResponse) => void)[] = [];
    shell.answers.set(
      "get_meeting_detail",
      (args: { id?: number } | undefined) =>
        new Promise((resolve) => {
          replies[args!.id!] = resolve;
        }),
    );
    await renderApp();
    await select("Slow");
    await select("Fast");
    await act(async () => replies[2]!(detailOf(meeting(2, { title: "Fast" }))));
    await act(async () => replies[1]!(detailOf(meeting(1, { title: "Slow" }))));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Fast");
  });

  it("shows the empty placeholder when the detail cannot be read", async () => {
    const { shell } = shellWith([meeting(1)]);
    shell.failures.set("get_meeting_detail", "Meeting not found");
    await renderApp();
    await select("Meeting 1");
    expect(screen.getByText("Select a meeting")).toBeTruthy();
  });

  it("re-transcribes after confirmation, then waits for the core's start event instead of a timer", async () => {
    const { shell, state } = shellWith([meeting(1, { title: "Retro" })]);
    await renderApp();
    await select("Retro");
    fireEvent.click(screen.getByTitle("Re-transcribe"));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("Re-transcribe meeting?")).toBeTruthy();
    expect(
      within(dialog).getByText(
        "The audio is processed again from scratch. The new transcript and summary replace the current ones once they are ready; if anything fails, the current ones stay.",
      ),
    ).toBeTruthy();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(screen.queryByRole("alertdialog")).not.toBeNull();
    fireEvent.click(within(dialog).getByText("Cancel"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(calls(shell, "transcribe_meeting")).toEqual([]);

    // The command answers only once the whole run is over.
    shell.answers.set("transcribe_meeting", () => new Promise(() => undefined));
    fireEvent.click(screen.getByTitle("Re-transcribe"));
    const before = calls(shell, "get_meeting_detail").length;
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Re-transcribe" }));
    expect(calls(shell, "transcribe_meeting").map((call) => call.args)).toEqual([{ meetingId: 1 }]);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(calls(shell, "get_meeting_detail").length).toBe(before);
    expect(screen.getByRole("status").textContent).toBe("Waiting to transcribe...");
    expect(screen.queryByTitle("Re-transcribe")).toBeNull();

    state.meetings = [meeting(1, { title: "Retro", status: "transcribing" })];
    act(() => shell.emit("transcription-started", { meeting_id: 1 }));
    await flush();
    expect(calls(shell, "get_meeting_detail").length).toBe(before + 1);
    expect(screen.getByRole("status").textContent).toBe("Transcribing audio...");
  });
});

describe("audio player", () => {
  it("plays from the recordings server and seeks where the track is clicked", async () => {
    shellWith([meeting(1, { title: "Call", duration_seconds: 120, audio_path: "/data/recordings/1.wav" })]);
    await renderApp();
    await select("Call");
    const audio = document.querySelector("audio")!;
    expect(audio.getAttribute("src")).toBe("http://127.0.0.1:4000/token/%2Fdata%2Frecordings%2F1.wav");
    expect(screen.getByText("0:00 / 2:00")).toBeTruthy();
    const play = vi.spyOn(audio, "play").mockResolvedValue(undefined);
    fireEvent.click(screen.getByTitle("Play"));
    await flush();
    expect(play).toHaveBeenCalled();
    expect(screen.getByTitle("Pause")).toBeTruthy();

    // The track spans 0..800 px in this test's layout: a click at 200 px is a quarter.
    fireEvent.click(screen.getByRole("slider"), { clientX: 200 });
    expect(audio.currentTime).toBe(30);
    expect(screen.getByText("0:30 / 2:00")).toBeTruthy();
  });

  it.each([
    ["a load error", "Failed to load audio"],
    ["a refused start", "Playback failed"],
  ])("replaces itself with a notice after %s", async (what, text) => {
    shellWith([meeting(1, { title: "Call" })]);
    await renderApp();
    await select("Call");
    const audio = document.querySelector("audio")!;
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => undefined);
    if (what === "a load error") {
      fireEvent.error(audio);
    } else {
      vi.spyOn(audio, "play").mockRejectedValue(new Error("NotAllowedError"));
      fireEvent.click(screen.getByTitle("Play"));
      await flush();
    }
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByTitle("Play")).toBeNull();
    console.mockRestore();
  });
});
