// What the core has transcribed of a recording while it runs, per meeting,
// fed by its events. A window holds this at its root, so the segments
// outlive the views that show them (another meeting selected and back, the
// overlay folding and opening) for as long as the recording lasts.
import { useState } from "react";
import type { CoreEvent } from "../bridge";
import { useCoreEvents } from "../events";
import type { LiveSegment } from "../api";
import type { RecordingState } from "./useRecordingController";

// A segment as the views show it. A draft is the quick first take of an
// utterance, shown until the slower final text takes its place.
export interface ShownLiveSegment extends LiveSegment {
  draft?: true;
}

export interface LiveTranscript {
  // The final segments, then the drafts not yet replaced, in time order.
  segments: readonly ShownLiveSegment[];
  // The live transcriber fell behind and stopped for this recording.
  paused: boolean;
}

export type LiveTranscripts = ReadonlyMap<number, LiveTranscript>;

export const LIVE_TRANSCRIPT_EVENTS = ["transcript-live", "transcript-live-paused", "recording-started"] as const;

const EMPTY: LiveTranscript = { segments: [], paused: false };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

function meetingIdOf(payload: unknown): number | null {
  return isRecord(payload) && typeof payload.meeting_id === "number" ? payload.meeting_id : null;
}

function readSegment(value: unknown): LiveSegment | null {
  if (!isRecord(value)) return null;
  const { start_ms, end_ms, speaker, content } = value;
  if (typeof start_ms !== "number" || typeof end_ms !== "number" || typeof content !== "string") return null;
  return { start_ms, end_ms, speaker: typeof speaker === "string" ? speaker : null, content };
}

function readSegments(payload: unknown): LiveSegment[] {
  if (!isRecord(payload) || !Array.isArray(payload.segments)) return [];
  return payload.segments.map(readSegment).filter((segment) => segment !== null);
}

// What one "transcript-live" event says: its segments, whether they are
// drafts, and for final text, up to where in the recording it replaces the
// drafts (none without it).
interface LiveUpdate {
  segments: LiveSegment[];
  draft: boolean;
  untilMs: number | null;
}

function readUpdate(payload: unknown): LiveUpdate {
  const fields = isRecord(payload) ? payload : {};
  return {
    segments: readSegments(payload),
    draft: fields.draft === true,
    untilMs: typeof fields.until_ms === "number" ? fields.until_ms : null,
  };
}

function withUpdate(segments: readonly ShownLiveSegment[], update: LiveUpdate): readonly ShownLiveSegment[] {
  if (update.draft) return [...segments, ...update.segments.map((segment) => ({ ...segment, draft: true as const }))];
  const { untilMs } = update;
  const finals = segments.filter((segment) => !segment.draft);
  const drafts = segments.filter((segment) => segment.draft && (untilMs === null || segment.start_ms >= untilMs));
  return [...finals, ...update.segments, ...drafts];
}

function withMeeting(state: LiveTranscripts, id: number, transcript: LiveTranscript): LiveTranscripts {
  const next = new Map(state);
  next.set(id, transcript);
  return next;
}

// Each event carries only the segments finished since the last one: drafts
// are added after the rest, final text after the other final segments, in
// place of the drafts it accounts for. A new recording starts from nothing,
// and what earlier recordings left is dropped: one meeting records at a time
// and the others show what is stored.
export function nextLiveTranscripts(state: LiveTranscripts, event: CoreEvent<unknown>): LiveTranscripts {
  const id = meetingIdOf(event.payload);
  if (id === null) return state;
  const current = state.get(id) ?? EMPTY;
  switch (event.event) {
    case "recording-started":
      return new Map([[id, EMPTY]]);
    case "transcript-live": {
      const update = readUpdate(event.payload);
      const segments = withUpdate(current.segments, update);
      const unchanged = update.segments.length === 0 && segments.length === current.segments.length;
      return unchanged ? state : withMeeting(state, id, { ...current, segments });
    }
    case "transcript-live-paused":
      return current.paused ? state : withMeeting(state, id, { ...current, paused: true });
    default:
      return state;
  }
}

export function useLiveTranscripts(): LiveTranscripts {
  const [transcripts, setTranscripts] = useState<LiveTranscripts>(() => new Map());
  useCoreEvents(LIVE_TRANSCRIPT_EVENTS, (event) => setTranscripts((state) => nextLiveTranscripts(state, event)));
  return transcripts;
}

// A recording as the transcript shows it: what was said so far, whether the
// transcriber is listening now (recording, not paused by the user and not
// fallen behind), and whether it fell behind.
export interface LiveView extends LiveTranscript {
  listening: boolean;
}

type RecordingView = Pick<RecordingState, "status" | "meetingId">;

// Only the meeting being recorded has a live view; while its stop is under
// way the words stay until the stored transcript takes their place.
export function liveViewFor(
  meetingId: number,
  recording: RecordingView,
  transcripts: LiveTranscripts,
): LiveView | null {
  if (recording.status === "idle" || recording.meetingId !== meetingId) return null;
  const transcript = transcripts.get(meetingId) ?? EMPTY;
  return { ...transcript, listening: recording.status === "recording" && !transcript.paused };
}

export interface CaptionLine {
  speaker: string | null;
  content: string;
}

// What fits the overlay's caption: two lines of about 30 characters.
export const CAPTION_LINES = 2;
export const CAPTION_LINE_CHARS = 30;

// The end of `text` in at most `chars` characters, cut at a word, with an
// ellipsis where it was cut.
function tail(text: string, chars: number): string {
  const trimmed = text.trim();
  if (trimmed.length <= chars) return trimmed;
  const cut = trimmed.slice(trimmed.length - (chars - 1));
  const word = cut.indexOf(" ");
  return `…${word >= 0 && word < cut.length - 1 ? cut.slice(word + 1) : cut}`;
}

// The overlay's caption: the newest words, with the segment before them
// when the newest is short enough to leave a line; each names its speaker,
// unless it is the same as the line above.
export function captionLines(segments: readonly LiveSegment[]): CaptionLine[] {
  const lines: CaptionLine[] = [];
  let linesLeft = CAPTION_LINES;
  for (let index = segments.length - 1; index >= 0 && linesLeft > 0; index--) {
    const segment = segments[index]!;
    const label = segment.speaker ? segment.speaker.length + 1 : 0;
    const content = tail(segment.content, linesLeft * CAPTION_LINE_CHARS - label);
    if (content === "") continue;
    lines.unshift({ speaker: segment.speaker, content });
    linesLeft -= Math.ceil((label + content.length) / CAPTION_LINE_CHARS);
  }
  return lines.map((line, index) =>
    index > 0 && lines[index - 1]!.speaker === line.speaker ? { ...line, speaker: null } : line,
  );
}
