import { describe, expect, it } from "vitest";
import type { LiveSegment } from "../api";
import {
  CAPTION_LINE_CHARS,
  CAPTION_LINES,
  type LiveTranscripts,
  captionLines,
  liveViewFor,
  nextLiveTranscripts,
} from "./liveTranscript";
import type { RecordingStatus } from "./useRecordingController";

const said = (start_ms: number, content: string, speaker = "You"): LiveSegment => ({
  start_ms,
  end_ms: start_ms + 1500,
  speaker,
  content,
});

// The store after these events, each [name, payload], from an empty one.
function after(events: [string, unknown][], from: LiveTranscripts = new Map()): LiveTranscripts {
  return events.reduce((state, [event, payload]) => nextLiveTranscripts(state, { event, payload }), from);
}

// Each segment's words, a draft's marked "(draft)".
const contents = (state: LiveTranscripts, id: number) =>
  state.get(id)?.segments.map((segment) => `${segment.content}${segment.draft ? " (draft)" : ""}`);

const drafts = (...segments: LiveSegment[]) => ({ meeting_id: 4, segments, draft: true });
const finals = (until_ms: number | undefined, ...segments: LiveSegment[]) => ({ meeting_id: 4, segments, until_ms });

describe("the live store", () => {
  it.each<[string, [string, unknown][], Record<number, string[]>]>([
    [
      "appends each event's new segments in order",
      [
        ["transcript-live", { meeting_id: 4, segments: [said(0, "Good morning"), said(1600, "everyone")] }],
        ["transcript-live", { meeting_id: 4, segments: [said(4000, "Let's start", "Other")] }],
      ],
      { 4: ["Good morning", "everyone", "Let's start"] },
    ],
    [
      "keeps meetings apart",
      [
        ["transcript-live", { meeting_id: 4, segments: [said(0, "four")] }],
        ["transcript-live", { meeting_id: 5, segments: [said(0, "five")] }],
        ["transcript-live", { meeting_id: 4, segments: [said(2000, "four again")] }],
      ],
      { 4: ["four", "four again"], 5: ["five"] },
    ],
    [
      "starts again from nothing when a new recording of that meeting starts",
      [
        ["transcript-live", { meeting_id: 4, segments: [said(0, "before")] }],
        ["recording-started", { meeting_id: 4 }],
        ["transcript-live", { meeting_id: 4, segments: [said(0, "after")] }],
      ],
      { 4: ["after"] },
    ],
    [
      "drops what an earlier recording left when another starts",
      [
        ["transcript-live", { meeting_id: 4, segments: [said(0, "old")] }],
        ["recording-started", { meeting_id: 6 }],
      ],
      { 6: [] },
    ],
    [
      "skips segments it cannot read and events without a meeting",
      [
        ["transcript-live", { meeting_id: 4, segments: [said(0, "kept"), { start_ms: "0", content: 3 }, null] }],
        ["transcript-live", { segments: [said(0, "no meeting")] }],
        ["transcript-live", { meeting_id: 4, segments: "none" }],
        ["transcript-live", null],
      ],
      { 4: ["kept"] },
    ],
    [
      "appends drafts after the final segments",
      [
        ["transcript-live", finals(undefined, said(0, "Hello"))],
        ["transcript-live", drafts(said(2000, "quick"), said(4000, "takes"))],
      ],
      { 4: ["Hello", "quick (draft)", "takes (draft)"] },
    ],
    [
      "final text replaces the drafts that start before its end and keeps the later ones",
      [
        ["transcript-live", drafts(said(0, "good mourning"))],
        ["transcript-live", drafts(said(2000, "every one"))],
        ["transcript-live", drafts(said(4000, "lets start"))],
        ["transcript-live", finals(4000, said(0, "Good morning, everyone."))],
      ],
      { 4: ["Good morning, everyone.", "lets start (draft)"] },
    ],
    [
      "final text without an end replaces no draft",
      [
        ["transcript-live", drafts(said(0, "a draft"))],
        ["transcript-live", finals(undefined, said(0, "A final"))],
      ],
      { 4: ["A final", "a draft (draft)"] },
    ],
    [
      "final text with no words still replaces the drafts it accounts for",
      [
        ["transcript-live", drafts(said(0, "uh"), said(3000, "Next item"))],
        ["transcript-live", finals(1500)],
      ],
      { 4: ["Next item (draft)"] },
    ],
    [
      "a draft flag or an end it cannot read counts as absent",
      [
        ["transcript-live", drafts(said(0, "kept draft"))],
        ["transcript-live", { ...drafts(said(2000, "flag as text")), draft: "true" }],
        ["transcript-live", { ...finals(undefined, said(4000, "end as text")), until_ms: "9000" }],
        ["transcript-live", { ...drafts(said(6000, "flag false")), draft: false, until_ms: null }],
      ],
      { 4: ["flag as text", "end as text", "flag false", "kept draft (draft)"] },
    ],
    [
      "a new recording drops the drafts too",
      [
        ["transcript-live", drafts(said(0, "old draft"))],
        ["recording-started", { meeting_id: 4 }],
        ["transcript-live", drafts(said(0, "new draft"))],
      ],
      { 4: ["new draft (draft)"] },
    ],
  ])("%s", (_, events, expected) => {
    const state = after(events);
    expect(Object.fromEntries([...state.keys()].map((id) => [id, contents(state, id)]))).toEqual(expected);
  });

  it("marks a meeting paused when the transcriber falls behind, keeps its words, and clears it on a new recording", () => {
    const paused = after([
      ["transcript-live", { meeting_id: 4, segments: [said(0, "before the backlog")] }],
      ["transcript-live-paused", { meeting_id: 4 }],
    ]);
    expect(paused.get(4)).toEqual({ segments: [said(0, "before the backlog")], paused: true });
    expect(after([["transcript-live-paused", { meeting_id: 5 }]], paused).get(4)?.paused).toBe(true);
    expect(after([["recording-started", { meeting_id: 4 }]], paused).get(4)).toEqual({ segments: [], paused: false });
  });

  it("keeps a speaker it does not know as given, and none as none", () => {
    const state = after([
      ["transcript-live", { meeting_id: 4, segments: [said(0, "a", "Speaker 2"), { ...said(9, "b"), speaker: 7 }] }],
    ]);
    expect(state.get(4)?.segments.map((segment) => segment.speaker)).toEqual(["Speaker 2", null]);
  });
});

describe("liveViewFor", () => {
  const transcripts = after([
    ["transcript-live", { meeting_id: 4, segments: [said(0, "hello")] }],
    ["transcript-live", { meeting_id: 7, segments: [said(0, "seven")] }],
    ["transcript-live-paused", { meeting_id: 7 }],
  ]);
  it.each<
    [string, number, RecordingStatus, number | null, { listening: boolean; paused: boolean; words: string[] } | null]
  >([
    ["the meeting recording now listens", 4, "recording", 4, { listening: true, paused: false, words: ["hello"] }],
    [
      "paused by the user, it keeps its words but does not listen",
      4,
      "paused",
      4,
      { listening: false, paused: false, words: ["hello"] },
    ],
    [
      "while its stop is under way the words stay",
      4,
      "stopping",
      4,
      { listening: false, paused: false, words: ["hello"] },
    ],
    ["fallen behind, it does not listen", 7, "recording", 7, { listening: false, paused: true, words: ["seven"] }],
    ["just started, nothing said yet", 9, "recording", 9, { listening: true, paused: false, words: [] }],
    ["another meeting than the one recording has none", 4, "recording", 9, null],
    ["nothing recording, none", 4, "idle", null, null],
  ])("%s", (_, meetingId, status, recordingId, expected) => {
    const view = liveViewFor(meetingId, { status, meetingId: recordingId }, transcripts);
    expect(
      view && {
        listening: view.listening,
        paused: view.paused,
        words: view.segments.map((segment) => segment.content),
      },
    ).toEqual(expected);
  });
});

describe("captionLines", () => {
  const long = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  it.each<[string, LiveSegment[], { speaker: string | null; content: string }[]]>([
    ["nothing said, no line", [], []],
    ["one short segment, one line", [said(0, " Hello there ")], [{ speaker: "You", content: "Hello there" }]],
    [
      "two short ones, both, each speaker named",
      [said(0, "one"), said(1, "Shall we start?", "Other"), said(2, "Yes, let's.")],
      [
        { speaker: "Other", content: "Shall we start?" },
        { speaker: "You", content: "Yes, let's." },
      ],
    ],
    [
      "the same speaker twice is named once",
      [said(1, "Shall we start?", "Other"), said(2, "Now.", "Other")],
      [
        { speaker: "Other", content: "Shall we start?" },
        { speaker: null, content: "Now." },
      ],
    ],
    [
      "a long newest segment alone, its end kept from a word on",
      [said(0, "Earlier words"), said(1, long, "Other")],
      [{ speaker: "Other", content: "…seven eight nine ten eleven twelve thirteen fourteen" }],
    ],
    [
      "a newest segment of one line leaves the other line to the end of the one before",
      [said(0, long), said(1, "Agreed.", "Other")],
      [
        { speaker: "You", content: "…twelve thirteen fourteen" },
        { speaker: "Other", content: "Agreed." },
      ],
    ],
    ["blank segments give no line", [said(0, "Kept"), said(1, "   ")], [{ speaker: "You", content: "Kept" }]],
  ])("%s", (_, segments, expected) => {
    const lines = captionLines(segments);
    expect(lines).toEqual(expected);
    for (const line of lines) {
      expect((line.speaker?.length ?? 0) + line.content.length).toBeLessThanOrEqual(CAPTION_LINES * CAPTION_LINE_CHARS);
    }
  });
});
