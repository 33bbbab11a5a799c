// Formatting shared by every screen. All output follows en-US conventions.
import type { Meeting } from "./api";

const pad2 = (value: number) => String(value).padStart(2, "0");

export function formatDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return "—";
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m`;
  return `${s}s`;
}

export function formatTranscriptTime(ms: number): string {
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${pad2(h)}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

export function formatElapsed(seconds: number): string {
  return `${pad2(Math.floor(seconds / 60))}:${pad2(seconds % 60)}`;
}

export function formatPanelTimer(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

export function formatPlaybackTime(seconds: number): string {
  const safe = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  return `${Math.floor(safe / 60)}:${pad2(Math.floor(safe % 60))}`;
}

// The core stores `datetime('now')`: UTC as "YYYY-MM-DD HH:MM:SS" without a
// zone marker. Read it as UTC, so that dates and times show in local time.
export function parseStoredTimestamp(text: string): Date {
  const stored = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)$/.exec(text);
  return stored ? new Date(`${stored[1]}T${stored[2]}Z`) : new Date(text);
}

// Built once: creating a formatter costs far more than using one, which
// matters when ten thousand meetings are grouped.
const MEETING_DATE = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
const MEETING_TIME = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit" });
const MONTH_LABEL = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });

export function formatMeetingDate(timestamp: string): string {
  return MEETING_DATE.format(parseStoredTimestamp(timestamp));
}

export function formatMeetingTime(timestamp: string): string {
  return MEETING_TIME.format(parseStoredTimestamp(timestamp));
}

export interface MeetingGroup {
  label: string;
  meetings: Meeting[];
}

// Labels a meeting's creation time relative to local days: "Today",
// "Yesterday", "Previous 7 days", or its month.
function dayLabeller(now: Date): (created: Date) => string {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1).getTime();
  const week = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 7).getTime();
  const months = new Map<number, string>();
  return (created) => {
    const time = created.getTime();
    if (time >= today) return "Today";
    if (time >= yesterday) return "Yesterday";
    if (time >= week) return "Previous 7 days";
    const month = created.getFullYear() * 12 + created.getMonth();
    let label = months.get(month);
    if (label === undefined) {
      label = Number.isNaN(month) ? "Invalid Date" : MONTH_LABEL.format(created);
      months.set(month, label);
    }
    return label;
  };
}

// Groups keep the order in which their label first appears, and meetings
// keep list order inside a group; the core lists newest first.
export function groupMeetingsByDay(meetings: readonly Meeting[], now: Date = new Date()): MeetingGroup[] {
  const dayLabel = dayLabeller(now);
  const groups = new Map<string, Meeting[]>();
  for (const meeting of meetings) {
    const label = dayLabel(parseStoredTimestamp(meeting.created_at));
    const group = groups.get(label);
    if (group) group.push(meeting);
    else groups.set(label, [meeting]);
  }
  return [...groups].map(([label, items]) => ({ label, meetings: items }));
}

export function formatPercent(percent: number): string {
  return `${Math.round(percent)}%`;
}

export function capitalize(text: string): string {
  return text.length > 0 ? text[0]!.toUpperCase() + text.slice(1) : text;
}

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
