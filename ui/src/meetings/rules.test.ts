import { describe, expect, it } from "vitest";
import { meeting } from "../test/fakeShell";
import type { SpeakerRun } from "../api";
import {
  type PipelineFailure,
  type TranscriptionProgress,
  bannerText,
  failureAfter,
  followsEnd,
  isEventForMeeting,
  formatPlaybackRate,
  keepSelection,
  laneBars,
  nextPlaybackRate,
  meetingTitle,
  playedPercent,
  progressAfter,
  rowChip,
  selectionAfterRemoval,
  seekTarget,
  shownFailure,
  type SummaryProgress,
  receivedText,
  summaryOrigin,
  summaryPercent,
  summaryProgressAfter,
  summaryStepText,
  shownStatus,
  skipTarget,
  trackFraction,
} from "./rules";

describe("keepSelection", () => {
  const list = [meeting(7), meeting(5), meeting(2)];
  it.each([
    ["keeps a selection that is still listed", 5, list, 5],
    ["moves to the first meeting when the selected one left", 9, list, 7],
    ["keeps the selection over an empty list", 9, [], 9],
    ["selects nothing by itself", null, list, null],
  ])("%s", (_, selected, meetings, expected) => {
    expect(keepSelection(selected, meetings)).toBe(expected);
  });
});

describe("selectionAfterRemoval", () => {
  const list = [meeting(5), meeting(4), meeting(3)];
  it.each([
    [5, 4],
    [4, 3],
    [3, 4],
    [9, null],
  ])("after deleting %i, shows %o", (removed, shown) => {
    expect(selectionAfterRemoval(list, removed)).toBe(shown);
  });

  it("shows nothing after deleting the only meeting", () => {
    expect(selectionAfterRemoval([meeting(1)], 1)).toBeNull();
  });
});

describe("isEventForMeeting", () => {
  it.each([
    [{ meeting_id: 3 }, 3, true],
    [{ meeting_id: 4 }, 3, false],
    [{ meeting_id: "3" }, 3, false],
    [{ meeting_id: 3.5 }, 3.5, false],
    [null, 3, false],
    [{ meeting_id: 3 }, null, false],
  ])("%o for meeting %o: %o", (payload, id, expected) => {
    expect(isEventForMeeting(payload, id)).toBe(expected);
  });
});

describe("laneBars", () => {
  const run = (start_ms: number, end_ms: number, speaker: SpeakerRun["speaker"]): SpeakerRun => ({
    start_ms,
    end_ms,
    speaker,
  });
  const many = Array.from({ length: 20_000 }, (_, i) => run(i * 540, i * 540 + 500, i % 2 ? "You" : "Other"));
  // [left, width] in percent, rounded to a hundredth.
  it.each([
    ["no runs", [], "You", 10, []],
    ["an unknown length draws nothing", [run(0, 1000, "You")], "You", 0, []],
    [
      "the side's own runs and Both",
      [run(0, 1000, "You"), run(2000, 3000, "Other"), run(5000, 6000, "Both")],
      "You",
      10,
      [
        [0, 10],
        [50, 10],
      ],
    ],
    [
      "the other side's lane",
      [run(0, 1000, "You"), run(2000, 3000, "Other"), run(5000, 6000, "Both")],
      "Other",
      10,
      [
        [20, 10],
        [50, 10],
      ],
    ],
    ["adjacent runs join", [run(2000, 3600, "Other"), run(3600, 3900, "Both")], "Other", 4, [[50, 47.5]]],
    ["runs past the end are cut there", [run(9000, 12000, "You"), run(15000, 16000, "You")], "You", 10, [[90, 10]]],
    [
      "gaps under a thousandth of the meeting join",
      [run(0, 1000, "You"), run(1005, 2000, "You")],
      "You",
      10,
      [[0, 20]],
    ],
  ] as const)("%s", (_name, runs, side, seconds, expected) => {
    const bars = laneBars(runs, side, seconds).map((bar) => [
      Math.round(bar.left * 100) / 100,
      Math.round(bar.width * 100) / 100,
    ]);
    expect(bars).toEqual(expected);
  });

  it("keeps a three-hour meeting of 20,000 runs to about a thousand bars per lane", () => {
    const bars = laneBars(many, "You", 3 * 3600);
    expect(bars.length).toBeLessThanOrEqual(1000);
    expect(bars.length).toBeGreaterThan(0);
  });
});

describe("player arithmetic", () => {
  it.each([
    ["the element's duration first", 0.5, 10, 60, 5],
    ["the stored duration when the element knows none", 0.25, Number.NaN, 60, 15],
    ["the stored duration when the element says 0", 0.5, 0, 30, 15],
    ["the stored duration when the element says Infinity", 0.5, Number.POSITIVE_INFINITY, 30, 15],
    ["clamped below", -0.2, 10, 0, 0],
    ["clamped above", 1.7, 10, 0, 10],
    ["nothing without any duration", 0.5, Number.NaN, 0, null],
  ])("seeks with %s", (_, fraction, element, known, expected) => {
    expect(seekTarget(fraction, element, known)).toBe(expected);
  });

  it.each([
    [150, 100, 200, 0.25],
    [50, 100, 200, 0],
    [400, 100, 200, 1],
    [150, 100, 0, 0],
  ])("a click at x=%o on a track from %o, %o wide, is at %o", (x, left, width, expected) => {
    expect(trackFraction(x, left, width)).toBe(expected);
  });

  it.each([
    [30, 60, 50],
    [90, 60, 100],
    [5, 0, 0],
    [-1, 10, 0],
  ])("%o s of %o s fill %o %%", (current, duration, expected) => {
    expect(playedPercent(current, duration)).toBe(expected);
  });
});

describe("list rows", () => {
  it.each([
    ["recording", "Recording", "live"],
    ["queued", "Queued", "busy"],
    ["transcribing", "Transcribing", "busy"],
    ["summarizing", "Summarizing", "busy"],
    ["failed", "Failed", "failed"],
  ] as const)("a %s meeting carries the chip %s", (status, label, tone) => {
    expect(rowChip(status)).toEqual({ label, tone });
  });

  it("a complete meeting carries none", () => {
    expect(rowChip("complete")).toBeNull();
  });

  it.each([
    [null, "Untitled meeting"],
    ["", "Untitled meeting"],
    ["   ", "Untitled meeting"],
    ["Standup", "Standup"],
  ])("the title %o reads %o", (title, shown) => {
    expect(meetingTitle(title)).toBe(shown);
  });
});

describe("player speed and skips", () => {
  it.each([
    [1, 1.5],
    [1.5, 2],
    [2, 1],
    [0.75, 1],
  ])("after %s× comes %s×", (rate, next) => {
    expect(nextPlaybackRate(rate)).toBe(next);
  });

  it("labels a speed with the multiplication sign", () => {
    expect([1, 1.5, 2].map(formatPlaybackRate)).toEqual(["1×", "1.5×", "2×"]);
  });

  it.each([
    [30, 15, 60, 45],
    [50, 15, 60, 60],
    [10, -15, 60, 0],
    [30, -15, 60, 15],
    [30, 15, 0, 45],
  ])("from %s s, a skip of %s s in %s s lands at %s s", (current, step, duration, target) => {
    expect(skipTarget(current, step, duration)).toBe(target);
  });
});

describe("status banner", () => {
  it.each([
    ["recording", undefined, null],
    ["queued", undefined, "Waiting to transcribe..."],
    ["transcribing", undefined, "Transcribing audio..."],
    ["summarizing", undefined, "Summarizing with AI..."],
    ["complete", undefined, null],
    ["failed", undefined, null],
    // A transcription asked for and not started yet waits its turn...
    ["complete", "transcription", "Waiting to transcribe..."],
    ["failed", "transcription", "Waiting to transcribe..."],
    // ...until the core's own status says more.
    ["summarizing", "transcription", "Summarizing with AI..."],
    ["complete", "summary", null],
  ] as const)("%s, waiting for %s: %o", (status, awaiting, expected) => {
    expect(bannerText(shownStatus(status, awaiting))).toBe(expected);
  });
});

describe("transcription progress of several meetings", () => {
  it("keeps each meeting's latest percent, from none until the first event, full once it ends, none on a new start", () => {
    const steps: [string, unknown, TranscriptionProgress][] = [
      ["transcription-started", { meeting_id: 1 }, {}],
      ["transcription-progress", { meeting_id: 1, percent: 3 }, { 1: 3 }],
      ["transcription-progress", { meeting_id: 2, percent: 40 }, { 1: 3, 2: 40 }],
      ["transcription-progress", { meeting_id: 1, percent: 42 }, { 1: 42, 2: 40 }],
      ["summarization-started", { meeting_id: 2 }, { 1: 42, 2: 40 }],
      ["transcription-complete", { meeting_id: 2 }, { 1: 42, 2: 100 }],
      ["transcription-progress", { meeting_id: 1, percent: 140 }, { 1: 100, 2: 100 }],
      ["transcription-progress", { meeting_id: 1, percent: "50" }, { 1: 100, 2: 100 }],
      ["transcription-progress", { meeting_id: "1", percent: 50 }, { 1: 100, 2: 100 }],
      ["transcription-progress", null, { 1: 100, 2: 100 }],
      ["transcription-failed", { meeting_id: 1, message: "x" }, { 2: 100 }],
      ["transcription-started", { meeting_id: 2 }, {}],
    ];
    let progress: TranscriptionProgress = {};
    for (const [event, payload, expected] of steps) {
      progress = progressAfter(progress, { event, payload });
      expect(progress, `${event} ${JSON.stringify(payload)}`).toEqual(expected);
    }
  });

  it("gives back the same state when nothing changes, so nothing renders again", () => {
    const progress = { 1: 42 };
    expect(progressAfter(progress, { event: "transcription-progress", payload: { meeting_id: 1, percent: 42 } })).toBe(
      progress,
    );
    expect(progressAfter(progress, { event: "transcription-failed", payload: { meeting_id: 2 } })).toBe(progress);
  });
});

describe("failures of the shown meeting", () => {
  const transcriptionFailure: PipelineFailure = { meetingId: 1, stage: "transcription", message: "No model" };
  it.each([
    ["transcription-failed", { meeting_id: 1, message: "No model" }, null, transcriptionFailure, "transcription"],
    [
      "summarization-failed",
      { meeting_id: 1, message: "Ollama is not running" },
      null,
      { meetingId: 1, stage: "summary", message: "Ollama is not running" },
      "summary",
    ],
    [
      "transcription-failed",
      { meeting_id: 1 },
      null,
      { meetingId: 1, stage: "transcription", message: "Transcription failed." },
      "transcription",
    ],
    [
      "summarization-failed",
      { meeting_id: 1, message: " " },
      null,
      { meetingId: 1, stage: "summary", message: "Summary failed." },
      "summary",
    ],
    ["transcription-failed", { meeting_id: 2, message: "Elsewhere" }, null, null, null],
    ["transcription-started", { meeting_id: 1 }, transcriptionFailure, null, null],
    ["summarization-started", { meeting_id: 1 }, transcriptionFailure, null, null],
    ["transcription-started", { meeting_id: 2 }, transcriptionFailure, transcriptionFailure, "transcription"],
    [
      "transcription-progress",
      { meeting_id: 1, percent: 5 },
      transcriptionFailure,
      transcriptionFailure,
      "transcription",
    ],
  ] as const)("%s %o over %o shows %o, retried as %s", (event, payload, before, expected, command) => {
    const after = failureAfter(before, { event, payload }, 1);
    expect(after).toEqual(expected);
    expect(after ? after.stage : null).toBe(command);
  });

  it.each([
    ["a failure heard of", "complete", transcriptionFailure, undefined, "No model"],
    ["another meeting's failure", "complete", { ...transcriptionFailure, meetingId: 2 }, undefined, null],
    ["a meeting stored as failed", "failed", null, undefined, "Transcription failed."],
    ["a stored failure while a new run waits to start", "failed", null, "transcription", null],
    ["a failure heard of, over the stored one", "failed", transcriptionFailure, undefined, "No model"],
  ] as const)("shows %s", (_, status, failure, awaiting, expected) => {
    const shown = shownFailure(meeting(1, { status }), failure, awaiting);
    expect(shown?.message ?? null).toBe(expected);
    if (shown) expect(shown.stage).toBe("transcription");
  });
});

describe("summary progress", () => {
  const step = (payload: Record<string, unknown>) => ({
    event: "summary-progress",
    payload: { meeting_id: 4, ...payload },
  });

  it("keeps each meeting's latest step until its summary starts over or ends", () => {
    let progress: SummaryProgress = {};
    progress = summaryProgressAfter(progress, step({ stage: "part", part: 2, parts: 5, received_chars: 120 }));
    expect(progress[4]).toEqual({ stage: "part", part: 2, parts: 5, receivedChars: 120 });
    for (const bad of [
      { stage: "thinking", part: 1, parts: 1, received_chars: 0 },
      { stage: "part", part: -1, parts: 5, received_chars: 0 },
      { stage: "part", part: 1, parts: 5, received_chars: 1.5 },
      { stage: "writing", part: 1, parts: 1 },
    ]) {
      expect(summaryProgressAfter(progress, step(bad))).toBe(progress);
    }
    expect(summaryProgressAfter(progress, { event: "transcription-progress", payload: { meeting_id: 4 } })).toBe(
      progress,
    );
    expect(summaryProgressAfter(progress, { event: "summarization-complete", payload: { meeting_id: 4 } })).toEqual({});
  });

  it.each([
    [{ stage: "part", part: 2, parts: 5, receivedChars: 0 }, "Summarising part 2 of 5", 17],
    [{ stage: "part", part: 1, parts: 5, receivedChars: 0 }, "Summarising part 1 of 5", 0],
    [{ stage: "combining", part: 1, parts: 2, receivedChars: 0 }, "Combining notes 1 of 2", null],
    [{ stage: "writing", part: 5, parts: 5, receivedChars: 0 }, "Writing the summary", 83],
    [{ stage: "writing", part: 1, parts: 1, receivedChars: 0 }, "Writing the summary", null],
  ] as const)("%o reads %s with bar %s", (shown, text, percent) => {
    expect(summaryStepText(shown)).toBe(text);
    expect(summaryPercent(shown)).toBe(percent);
  });

  it("counts received characters in words", () => {
    expect(receivedText(0)).toBe("");
    expect(receivedText(1)).toBe("1 character received");
    expect(receivedText(12345)).toBe("12,345 characters received");
  });

  it("says how a summary was made, leaving out what an older one does not know", () => {
    expect(summaryOrigin({ provider: "ollama", model: "llama3.2", context_window: 8192, parts: 3 })).toBe(
      "Made by Ollama (llama3.2) · 8,192-token window · in 3 parts",
    );
    expect(summaryOrigin({ provider: "anthropic", model: "claude-haiku", context_window: 32768, parts: 1 })).toBe(
      "Made by Anthropic (claude-haiku) · 32,768-token window · in one pass",
    );
    expect(summaryOrigin({ provider: "openai", model: "gpt-4o-mini", context_window: null, parts: null })).toBe(
      "Made by OpenAI (gpt-4o-mini)",
    );
    expect(summaryOrigin({})).toBeNull();
  });
});

describe("followsEnd", () => {
  // A view 400 high over 2000 of rows: the end is at 1600.
  const place = (top: number, previousTop: number, contentHeight = 2000) => ({
    top,
    previousTop,
    viewHeight: 400,
    contentHeight,
  });
  it.each([
    ["at the end it follows", false, place(1600, 1200), true],
    ["a few pixels short of the end still counts", false, place(1570, 1600), true],
    ["scrolled up from the end it stops", true, place(1500, 1600), false],
    ["scrolled down but not to the end, it keeps not following", false, place(1400, 1000), false],
    ["a downward move while following (rows measured) keeps following", true, place(1200, 1100, 2400), true],
    ["a short list is always at its end", false, place(0, 0, 300), true],
  ])("%s", (_, following, where, expected) => {
    expect(followsEnd(following, where)).toBe(expected);
  });
});
