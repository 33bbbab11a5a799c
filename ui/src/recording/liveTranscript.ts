// What the core has transcribed of a recording while it runs, per meeting,
// fed by its events. A window holds this at its root, so the segments
// outlive the views that show them (another meeting selected and back, the
// overlay folding and opening) for as long as the recording lasts.
import { useState } from "react";
import type { CoreEvent } from "../bridge";
import { useCoreEvents } from "../events";
import type { LiveSegment } from "../types";
import type { RecordingState } from "./useRecordingController";

export interface LiveTranscript {
  segments: readonly LiveSegment[];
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

function withMeeting(state: LiveTranscripts, id: number, transcript: LiveTranscript): LiveTranscripts {
  const next = new Map(state);
  next.set(id, transcript);
  return next;
}

// Each event carries only the segments finished since the last one. A new
// recording starts from nothing, and what earlier recordings left is
// dropped: one meeting records at a time and the others show what is stored.
export function nextLiveTranscripts(state: LiveTranscripts, event: CoreEvent<unknown>): LiveTranscripts {
  const id = meetingIdOf(event.payload);
  if (id === null) return state;
  const current = state.get(id) ?? EMPTY;
  switch (event.event) {
    case "recording-started":
      return new Map([[id, EMPTY]]);
    case "transcript-live": {
      const added = readSegments(event.payload);
      if (added.length === 0) return state;
      return withMeeting(state, id, { ...current, segments: [...current.segments, ...added] });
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
export function liveViewFor(meetingId: number, recording: RecordingView, transcripts: LiveTranscripts): LiveView | null {
  if (recording.status === "idle" || recording.meetingId !== meetingId) return null;
  const transcript = transcripts.get(meetingId) ?? EMPTY;
  return { ...transcript, listening: recording.status === "recording" && !transcript.paused };
}

export interface CaptionLine {
  speaker: string | null;
  content: string;
}

// The overlay's caption: the last segments, the speaker named where it
// changes. Older text is cut off at the top by the view.
export function captionLines(segments: readonly LiveSegment[], count = 2): CaptionLine[] {
  const start = Math.max(0, segments.length - count);
  return segments.slice(start).map((segment, index) => {
    const before = segments[start + index - 1];
    const sameSpeaker = index > 0 && before?.speaker === segment.speaker;
    return { speaker: sameSpeaker ? null : segment.speaker, content: segment.content.trim() };
  });
}
