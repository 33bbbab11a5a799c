// Rules of the meeting browser, kept free of React so they can be tested alone.
import type { CoreEvent } from "../bridge";
import type { Meeting, MeetingDetailResponse, MeetingStatus, SpeakerRun } from "../api";
import { clamp } from "../format";

// The core takes every stopped meeting down the same road by itself, one
// meeting at a time: transcription, then (with AI summaries on) the summary.
// Each of its events names its meeting in `meeting_id`. These are the ones
// after which a meeting's status may have changed.
const STATUS_EVENTS = [
  "transcription-started",
  "transcription-complete",
  "transcription-failed",
  "summarization-started",
  "summarization-complete",
  "summarization-failed",
] as const;

// The whole road: progress leaves the status as it was, and comes up to a
// hundred times per meeting (a few times a second while a summary is
// written), so it refreshes nothing.
export const PIPELINE_EVENTS = [...STATUS_EVENTS, "transcription-progress", "summary-progress"] as const;

export const LIST_EVENTS = ["recording-started", "recording-stopped", ...STATUS_EVENTS] as const;

// A stop made in the other window turns the shown meeting from recording to queued.
export const DETAIL_EVENTS = ["recording-stopped", ...STATUS_EVENTS] as const;

// When the selected meeting has left a non-empty list, the first one takes
// its place; an empty selection stays empty, and so does one over an empty list.
export function keepSelection(selected: number | null, meetings: readonly Meeting[]): number | null {
  if (selected === null || meetings.length === 0) return selected;
  return meetings.some((meeting) => meeting.id === selected) ? selected : meetings[0]!.id;
}

// Which meeting to show once `removed` is gone from the list: the one below
// it, or the one above when it was the last; none when it was alone.
export function selectionAfterRemoval(meetings: readonly Meeting[], removed: number): number | null {
  const at = meetings.findIndex((meeting) => meeting.id === removed);
  if (at < 0) return null;
  return (meetings[at + 1] ?? meetings[at - 1])?.id ?? null;
}

export function isEventForMeeting(payload: unknown, meetingId: number | null): boolean {
  return meetingId !== null && eventMeetingId(payload) === meetingId;
}

export function eventMeetingId(payload: unknown): number | null {
  if (typeof payload !== "object" || payload === null) return null;
  const id = (payload as { meeting_id?: unknown }).meeting_id;
  return typeof id === "number" && Number.isInteger(id) ? id : null;
}

// The name a meeting goes by wherever it is shown.
export function meetingTitle(title: string | null | undefined): string {
  return title && title.trim() !== "" ? title : "Untitled meeting";
}

// The small label a list row carries while its meeting is not simply done.
export interface RowChip {
  label: string;
  tone: "busy" | "failed" | "live";
}

const ROW_CHIPS: Partial<Record<MeetingStatus, RowChip>> = {
  recording: { label: "Recording", tone: "live" },
  queued: { label: "Queued", tone: "busy" },
  transcribing: { label: "Transcribing", tone: "busy" },
  summarizing: { label: "Summarizing", tone: "busy" },
  failed: { label: "Failed", tone: "failed" },
};

export function rowChip(status: MeetingStatus): RowChip | null {
  return ROW_CHIPS[status] ?? null;
}

// On the core's road: waiting its turn, or being worked on.
export const isBusy = (status: MeetingStatus) =>
  status === "queued" || status === "transcribing" || status === "summarizing";

export function canPlay(detail: MeetingDetailResponse): boolean {
  return Boolean(detail.meeting.audio_path) && detail.meeting.status !== "recording";
}

export function canRetranscribe(detail: MeetingDetailResponse, inShell: boolean): boolean {
  return inShell && !isBusy(detail.meeting.status) && canPlay(detail);
}

// A summary can be written again, with another template, once the meeting
// has a transcript and nothing runs on it.
export function canSummariseAgain(detail: MeetingDetailResponse, inShell: boolean): boolean {
  return (
    inShell && !isBusy(detail.meeting.status) && detail.meeting.status !== "recording" && detail.transcript.length > 0
  );
}

export function bannerText(status: MeetingStatus): string | null {
  if (status === "queued") return "Waiting to transcribe...";
  if (status === "transcribing") return "Transcribing audio...";
  if (status === "summarizing") return "Summarizing with AI...";
  return null;
}

// The two runs the page can ask the core for again.
export type PipelineStage = "transcription" | "summary";

// The status to show: a transcription this page asked for waits for its
// turn (the core answers the command only once the whole run is over, and
// the start event says when the turn has come), so until then it is queued.
export function shownStatus(status: MeetingStatus, awaiting: PipelineStage | undefined): MeetingStatus {
  return awaiting === "transcription" && !isBusy(status) && status !== "recording" ? "queued" : status;
}

// The latest transcription percent of each meeting, for several meetings at
// once. A meeting has none until its first progress event, and loses it when
// its transcription starts over or fails. A finished run stays at 100: the
// meeting's new status arrives a moment after the event, and until then the
// bar must not fall back to zero.
export type TranscriptionProgress = Readonly<Record<number, number>>;

const TRANSCRIPTION_RESETS = new Set(["transcription-started", "transcription-failed"]);

export function progressAfter(progress: TranscriptionProgress, event: CoreEvent): TranscriptionProgress {
  const id = eventMeetingId(event.payload);
  if (id === null) return progress;
  if (event.event === "transcription-progress") {
    const percent = (event.payload as { percent?: unknown }).percent;
    if (typeof percent !== "number" || !Number.isFinite(percent)) return progress;
    const value = clamp(percent, 0, 100);
    return progress[id] === value ? progress : { ...progress, [id]: value };
  }
  if (event.event === "transcription-complete") return progress[id] === 100 ? progress : { ...progress, [id]: 100 };
  if (!TRANSCRIPTION_RESETS.has(event.event) || !(id in progress)) return progress;
  const rest = { ...progress };
  delete rest[id];
  return rest;
}

// Where the summary of each meeting being summarised has got to: which
// request of its plan is out, and how much of that request's answer has
// arrived. Gone when the summary starts over or ends.
export interface SummaryStep {
  stage: "part" | "combining" | "writing";
  part: number;
  parts: number;
  receivedChars: number;
}
export type SummaryProgress = Readonly<Record<number, SummaryStep>>;

const SUMMARY_BOUNDS = new Set(["summarization-started", "summarization-complete", "summarization-failed"]);
const SUMMARY_STAGES = new Set<string>(["part", "combining", "writing"]);

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

function readSummaryStep(payload: unknown): SummaryStep | null {
  const { stage, part, parts, received_chars } = payload as Record<string, unknown>;
  if (typeof stage !== "string" || !SUMMARY_STAGES.has(stage)) return null;
  if (!isCount(part) || !isCount(parts) || !isCount(received_chars)) return null;
  return { stage: stage as SummaryStep["stage"], part, parts, receivedChars: received_chars };
}

export function summaryProgressAfter(progress: SummaryProgress, event: CoreEvent): SummaryProgress {
  const id = eventMeetingId(event.payload);
  if (id === null) return progress;
  if (event.event === "summary-progress") {
    const step = readSummaryStep(event.payload);
    return step ? { ...progress, [id]: step } : progress;
  }
  if (!SUMMARY_BOUNDS.has(event.event) || !(id in progress)) return progress;
  const rest = { ...progress };
  delete rest[id];
  return rest;
}

// "Summarising part 2 of 5", "Combining notes 1 of 3", "Writing the summary".
export function summaryStepText(step: SummaryStep): string {
  if (step.stage === "part") return `Summarising part ${step.part} of ${step.parts}`;
  if (step.stage === "combining") return `Combining notes ${step.part} of ${step.parts}`;
  return "Writing the summary";
}

export function receivedText(chars: number): string {
  if (chars <= 0) return "";
  return `${chars.toLocaleString("en-US")} ${chars === 1 ? "character" : "characters"} received`;
}

// How far through its plan a summary in parts is, for a bar: each part's
// notes are a step, and so is the summary written from them. A summary of
// one request has no steps to show, nor has a round of combining notes,
// whose count is of groups rather than parts.
export function summaryPercent(step: SummaryStep): number | null {
  if (step.parts <= 1 || step.stage === "combining") return null;
  const done = step.stage === "part" ? step.part - 1 : step.parts;
  return clamp(Math.round((100 * done) / (step.parts + 1)), 0, 100);
}

const PROVIDER_NAMES: Readonly<Record<string, string>> = {
  ollama: "Ollama",
  openai: "OpenAI",
  anthropic: "Anthropic",
};

// "Made by Ollama (llama3.2) · 8,192-token window · in 3 parts"; what is
// unknown of an older summary is left out.
export function summaryOrigin(summary: {
  provider?: string;
  model?: string;
  context_window?: number | null;
  parts?: number | null;
  template_name?: string | null;
}): string | null {
  if (!summary.provider) return null;
  const provider = PROVIDER_NAMES[summary.provider] ?? summary.provider;
  const pieces = [summary.model ? `Made by ${provider} (${summary.model})` : `Made by ${provider}`];
  if (summary.context_window) pieces.push(`${summary.context_window.toLocaleString("en-US")}-token window`);
  if (summary.parts) pieces.push(summary.parts === 1 ? "in one pass" : `in ${summary.parts} parts`);
  if (summary.template_name) pieces.push(`${summary.template_name} template`);
  return pieces.join(" · ");
}

// Who answered a question: "Answered by Ollama (llama3.2)".
export function answerOrigin(answered: { provider: string; model: string }): string {
  const provider = PROVIDER_NAMES[answered.provider] ?? answered.provider;
  return answered.model ? `Answered by ${provider} (${answered.model})` : `Answered by ${provider}`;
}

export interface PipelineFailure {
  meetingId: number;
  stage: PipelineStage;
  message: string;
}

export const FAILURE_TITLE: Record<PipelineStage, string> = {
  transcription: "Couldn't transcribe this meeting",
  summary: "Couldn't summarize this meeting",
};

// What is said when the core gave no reason, or the page never heard it.
const FALLBACK_MESSAGE: Record<PipelineStage, string> = {
  transcription: "Transcription failed.",
  summary: "Summary failed.",
};

const FAILED_STAGE: Readonly<Record<string, PipelineStage>> = {
  "transcription-failed": "transcription",
  "summarization-failed": "summary",
};

const STARTED_EVENTS = new Set(["transcription-started", "summarization-started"]);

// A run of the meeting has started or failed: whatever the page was waiting
// for on it is over.
export const endsWait = (name: string) => STARTED_EVENTS.has(name) || name in FAILED_STAGE;

// The shown meeting's failure after an event: one of its failures replaces
// it and a new start of it dismisses it; other meetings' events leave it.
export function failureAfter(
  failure: PipelineFailure | null,
  event: CoreEvent,
  shownId: number | null,
): PipelineFailure | null {
  const id = eventMeetingId(event.payload);
  if (id === null || id !== shownId) return failure;
  const stage = FAILED_STAGE[event.event];
  if (stage) {
    const message = (event.payload as { message?: unknown }).message;
    const text = typeof message === "string" && message.trim() !== "" ? message : FALLBACK_MESSAGE[stage];
    return { meetingId: id, stage, message: text };
  }
  return STARTED_EVENTS.has(event.event) ? null : failure;
}

// The failure panel of a meeting: the last failure heard of for it, or, for
// a meeting the core keeps as failed, the generic text. Nothing while a run
// asked for it has yet to start: that run is the answer to the failure.
export function shownFailure(
  meeting: Meeting,
  failure: PipelineFailure | null,
  awaiting: PipelineStage | undefined,
): PipelineFailure | null {
  if (failure?.meetingId === meeting.id) return failure;
  if (meeting.status !== "failed" || awaiting !== undefined) return null;
  return { meetingId: meeting.id, stage: "transcription", message: FALLBACK_MESSAGE.transcription };
}

// Where a click on the player's track seeks to, in seconds, or null when no
// duration is known yet.
export function seekTarget(fraction: number, elementDuration: number, knownDuration: number): number | null {
  const position = clamp(Number.isFinite(fraction) ? fraction : 0, 0, 1);
  if (Number.isFinite(elementDuration) && elementDuration > 0) return position * elementDuration;
  if (knownDuration > 0) return position * knownDuration;
  return null;
}

export function trackFraction(clientX: number, left: number, width: number): number {
  return width > 0 ? clamp((clientX - left) / width, 0, 1) : 0;
}

export function playedPercent(current: number, duration: number): number {
  return duration > 0 ? clamp((current / duration) * 100, 0, 100) : 0;
}

export type LaneSide = "You" | "Other";

// A bar of a speaker lane, as percentages of the lane's width.
export interface LaneBar {
  left: number;
  width: number;
}

// The bars of one side's lane: its runs and those where both sides speak,
// with runs closer than a thousandth of the meeting merged, so a three-hour
// meeting draws at most about a thousand bars however many runs it has.
export function laneBars(runs: readonly SpeakerRun[], side: LaneSide, durationSeconds: number): LaneBar[] {
  const totalMs = durationSeconds * 1000;
  if (!(totalMs > 0)) return [];
  const joinMs = totalMs / 1000;
  const bars: { start: number; end: number }[] = [];
  for (const run of runs) {
    if (run.speaker !== side && run.speaker !== "Both") continue;
    const start = clamp(run.start_ms, 0, totalMs);
    const end = clamp(run.end_ms, 0, totalMs);
    if (end <= start) continue;
    const last = bars[bars.length - 1];
    if (last && start - last.end < joinMs) last.end = Math.max(last.end, end);
    else bars.push({ start, end });
  }
  return bars.map((bar) => ({ left: (bar.start / totalMs) * 100, width: ((bar.end - bar.start) / totalMs) * 100 }));
}

// The player's speeds, in the order its button steps through them.
export const PLAYBACK_RATES = [1, 1.5, 2] as const;

export function nextPlaybackRate(rate: number): number {
  const at = PLAYBACK_RATES.findIndex((known) => known === rate);
  return PLAYBACK_RATES[(at + 1) % PLAYBACK_RATES.length]!;
}

export const formatPlaybackRate = (rate: number) => `${rate}×`;

// Where a skip of `step` seconds from `current` lands: within the recording
// when its length is known, never before its start.
export function skipTarget(current: number, step: number, duration: number): number {
  const target = Math.max(0, current + step);
  return duration > 0 ? Math.min(target, duration) : target;
}

// Where a live transcript's view is after a scroll, in pixels.
export interface ScrollPlace {
  top: number;
  previousTop: number;
  viewHeight: number;
  contentHeight: number;
}

// Rows still being measured move the end by a few pixels; this much short
// of it still counts as there.
export const AT_END_SLACK_PX = 32;

// A live transcript follows its end until the reader scrolls up, and again
// once they are back at the end. Scrolls that move down without reaching
// the end (the view's own, while rows are measured) change nothing.
export function followsEnd(following: boolean, place: ScrollPlace): boolean {
  if (place.top + place.viewHeight >= place.contentHeight - AT_END_SLACK_PX) return true;
  if (place.top < place.previousTop) return false;
  return following;
}
