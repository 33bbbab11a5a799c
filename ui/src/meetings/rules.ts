// Rules of the meeting browser, kept free of React so they can be tested alone.
import type { Meeting, MeetingDetailResponse, MeetingStatus } from "../types";
import { clamp } from "../format";

export const LIST_EVENTS = [
  "recording-started",
  "recording-stopped",
  "transcription-complete",
  "summarization-complete",
] as const;

export const DETAIL_EVENTS = ["transcription-complete", "summarization-started", "summarization-complete"] as const;

// When the selected meeting has left a non-empty list, the first one takes
// its place; an empty selection stays empty, and so does one over an empty list.
export function keepSelection(selected: number | null, meetings: readonly Meeting[]): number | null {
  if (selected === null || meetings.length === 0) return selected;
  return meetings.some((meeting) => meeting.id === selected) ? selected : meetings[0]!.id;
}

export function isEventForMeeting(payload: unknown, meetingId: number | null): boolean {
  if (meetingId === null || typeof payload !== "object" || payload === null) return false;
  return (payload as { meeting_id?: unknown }).meeting_id === meetingId;
}

export const isBusy = (status: MeetingStatus) => status === "transcribing" || status === "summarizing";

export function canPlay(detail: MeetingDetailResponse): boolean {
  return Boolean(detail.meeting.audio_path) && detail.meeting.status !== "recording";
}

export function canRetranscribe(detail: MeetingDetailResponse, inShell: boolean): boolean {
  return inShell && !isBusy(detail.meeting.status) && canPlay(detail);
}

export function bannerText(status: MeetingStatus): string | null {
  if (status === "transcribing") return "Transcribing audio...";
  if (status === "summarizing") return "Summarizing with AI...";
  return null;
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
