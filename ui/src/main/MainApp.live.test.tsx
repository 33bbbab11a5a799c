import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LIVE_PAUSED_TEXT } from "../meetings/TranscriptTab";
import { installFakeShell, meeting } from "../test/fakeShell";
import type { Meeting, TranscriptSegment } from "../api";
import { MainApp } from "./MainApp";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

const stored = (meetingId: number, content: string): TranscriptSegment => ({
  id: meetingId * 100,
  meeting_id: meetingId,
  speaker: "Other",
  start_ms: 0,
  end_ms: 2000,
  content,
});

// Meeting 1 is done; meeting 2 is recorded by the other window, which the
// test follows through the core's events.
function shell() {
  const state: { meetings: Meeting[]; transcripts: Record<number, TranscriptSegment[]> } = {
    meetings: [meeting(1, { title: "Standup" })],
    transcripts: { 1: [stored(1, "Yesterday I fixed the build")] },
  };
  const fake = installFakeShell({
    get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
    list_meetings: () => state.meetings,
    get_meeting_detail: (args: { id?: number } | undefined) => {
      const found = state.meetings.find((m) => m.id === args?.id);
      if (!found) throw "Meeting not found";
      return { meeting: found, transcript: state.transcripts[found.id] ?? [], summary: null, action_items: [] };
    },
    get_recording_status: null,
    get_speaker_timeline: { runs: [] },
    list_questions: [],
  });
  const startRecording = async () => {
    const others = state.meetings.filter((m) => m.id !== 2);
    state.meetings = [meeting(2, { title: "Planning", status: "recording", audio_path: null }), ...others];
    act(() => fake.emit("recording-started", { meeting_id: 2 }));
    await settle();
  };
  const stopRecording = async () => {
    state.meetings = state.meetings.map((m) => (m.id === 2 ? { ...m, status: "complete" as const } : m));
    state.transcripts[2] = [stored(2, "The stored words after the stop")];
    act(() => fake.emit("recording-stopped", { meeting_id: 2 }));
    await settle();
  };
  // `stage` marks a draft, or says up to where final text replaces drafts.
  const say = (content: string, start_ms: number, speaker = "You", stage: object = {}) =>
    act(() =>
      fake.emit("transcript-live", {
        meeting_id: 2,
        segments: [{ start_ms, end_ms: start_ms + 1800, speaker, content }],
        ...stage,
      }),
    );
  return { fake, startRecording, stopRecording, say };
}

const rows = () => [...document.querySelectorAll(".transcript-row")].map((row) => row.textContent);
const draftRows = () => [...document.querySelectorAll(".transcript-row.draft")].map((row) => row.textContent);
async function select(title: string) {
  fireEvent.click(screen.getByText(title, { selector: ".meeting-item-title" }));
  await settle();
}

describe("the Transcript tab of the meeting being recorded", () => {
  it("shows the words as they come, keeps them across another meeting, and gives way to the stored transcript at stop", async () => {
    const { fake, startRecording, stopRecording, say } = shell();
    render(<MainApp />);
    await settle();
    await startRecording();
    await select("Planning");
    expect(screen.getByText("Listening…")).toBeTruthy();

    say("Shall we look at the roadmap?", 1200);
    say("Yes, the second quarter first.", 4200, "Other");
    expect(rows()).toEqual(["00:01YouShall we look at the roadmap?", "00:04OtherYes, the second quarter first."]);
    expect(screen.getByText("Listening…")).toBeTruthy();

    // Another meeting is shown as stored, and words said meanwhile are kept.
    await select("Standup");
    expect(rows()).toEqual(["00:00OtherYesterday I fixed the build"]);
    expect(screen.queryByText("Listening…")).toBeNull();
    say("Then the hiring plan.", 8000);
    await select("Planning");
    expect(rows()).toHaveLength(3);

    act(() => fake.emit("transcript-live-paused", { meeting_id: 2 }));
    expect(screen.getByText(LIVE_PAUSED_TEXT)).toBeTruthy();
    expect(screen.queryByText("Listening…")).toBeNull();

    await stopRecording();
    expect(rows()).toEqual(["00:00OtherThe stored words after the stop"]);
    expect(screen.queryByText(LIVE_PAUSED_TEXT)).toBeNull();
  });

  it("shows a draft at once, provisionally, and its final text in its place", async () => {
    const { startRecording, say } = shell();
    render(<MainApp />);
    await settle();
    await startRecording();
    await select("Planning");

    say("Shall we look at the road map", 1200, "You", { draft: true });
    say("yes the second", 4200, "Other", { draft: true });
    expect(draftRows()).toEqual(["00:01YouShall we look at the road map", "00:04Otheryes the second"]);

    say("Shall we look at the roadmap?", 1200, "You", { until_ms: 3000 });
    expect(rows()).toEqual(["00:01YouShall we look at the roadmap?", "00:04Otheryes the second"]);
    expect(draftRows()).toEqual(["00:04Otheryes the second"]);
    expect(screen.getByText("Listening…")).toBeTruthy();
  });

  it("a new recording starts with an empty live transcript", async () => {
    const { startRecording, stopRecording, say } = shell();
    render(<MainApp />);
    await settle();
    await startRecording();
    await select("Planning");
    say("First take", 0);
    await stopRecording();
    await startRecording();
    expect(rows()).toEqual([]);
    expect(screen.getByText("Listening…")).toBeTruthy();
  });
});
