import { describe, expect, it } from "vitest";
import {
  formatDuration,
  formatElapsed,
  formatMeetingDate,
  formatMeetingTime,
  formatPanelTimer,
  formatPercent,
  formatPlaybackTime,
  formatTranscriptTime,
  groupMeetingsByDay,
  parseStoredTimestamp,
} from "./format";
import { meeting } from "./test/fakeShell";

describe("duration and time formatters", () => {
  it.each([
    [formatDuration, 3725, "1h 2m"],
    [formatDuration, 3600, "1h 0m"],
    [formatDuration, 125, "2m"],
    [formatDuration, 60, "1m"],
    [formatDuration, 59, "59s"],
    [formatDuration, 0, "0s"],
    [formatDuration, null, "—"],
    [formatDuration, undefined, "—"],
    [formatTranscriptTime, 0, "00:00"],
    [formatTranscriptTime, 61_000, "01:01"],
    [formatTranscriptTime, 61_999, "01:01"],
    [formatTranscriptTime, 3_600_000, "01:00:00"],
    [formatTranscriptTime, 37_230_500, "10:20:30"],
    [formatElapsed, 0, "00:00"],
    [formatElapsed, 75, "01:15"],
    [formatElapsed, 3661, "61:01"],
    [formatElapsed, 4500, "75:00"],
    [formatPanelTimer, 59, "00:59"],
    [formatPanelTimer, 3599, "59:59"],
    [formatPanelTimer, 3661, "1:01:01"],
    [formatPanelTimer, 36_000, "10:00:00"],
    [formatPlaybackTime, 0, "0:00"],
    [formatPlaybackTime, 9.99, "0:09"],
    [formatPlaybackTime, 65.4, "1:05"],
    [formatPlaybackTime, 3725, "62:05"],
    [formatPlaybackTime, Number.NaN, "0:00"],
    [formatPercent, 0, "0%"],
    [formatPercent, 42, "42%"],
    [formatPercent, 99.6, "100%"],
  ] as const)("%o of %o gives %o", (format, input, expected) => {
    expect((format as (value: unknown) => string)(input)).toBe(expected);
  });
});

describe("stored timestamps", () => {
  it("reads the core's zone-less text as UTC", () => {
    expect(parseStoredTimestamp("2025-01-05 15:07:09").toISOString()).toBe("2025-01-05T15:07:09.000Z");
  });

  it("formats date and time in en-US, in local time", () => {
    const local = new Date(2025, 0, 5, 15, 7);
    const stored = local.toISOString().slice(0, 19).replace("T", " ");
    expect(formatMeetingDate(stored)).toBe("Jan 5, 2025");
    expect(formatMeetingTime(stored).replace(/\s/g, " ")).toBe("3:07 PM");
  });
});

describe("groupMeetingsByDay", () => {
  // Wednesday 12 March 2025, 14:30 local time.
  const now = new Date(2025, 2, 12, 14, 30);
  const at = (daysAgo: number, hour = 10, minute = 0, second = 0) => {
    const local = new Date(2025, 2, 12 - daysAgo, hour, minute, second);
    return local.toISOString().slice(0, 19).replace("T", " ");
  };
  const label = (created_at: string) => groupMeetingsByDay([meeting(1, { created_at })], now)[0]!.label;

  it.each([
    ["now", at(0, 14, 30), "Today"],
    ["local midnight today", at(0, 0, 0, 0), "Today"],
    ["one second before midnight", at(1, 23, 59, 59), "Yesterday"],
    ["yesterday at midnight", at(1, 0, 0, 0), "Yesterday"],
    ["two days ago", at(2), "Previous 7 days"],
    ["seven days ago at midnight", at(7, 0, 0, 0), "Previous 7 days"],
    ["eight days ago", at(8), "March 2025"],
    ["last month", at(20), "February 2025"],
    ["another year", "2023-11-02 12:00:00", "November 2023"],
  ])("%s is under %o", (_, created_at, expected) => {
    expect(label(created_at)).toBe(expected);
  });

  it("keeps the first appearance order of labels and list order within a label", () => {
    const meetings = [
      meeting(5, { created_at: at(0, 12) }),
      meeting(4, { created_at: at(0, 9) }),
      meeting(3, { created_at: at(3) }),
      meeting(2, { created_at: at(1) }),
      meeting(1, { created_at: at(40) }),
    ];
    const groups = groupMeetingsByDay(meetings, now).map((group) => [group.label, group.meetings.map((m) => m.id)]);
    expect(groups).toEqual([
      ["Today", [5, 4]],
      ["Previous 7 days", [3]],
      ["Yesterday", [2]],
      ["January 2025", [1]],
    ]);
  });

  it("gives no groups for no meetings", () => {
    expect(groupMeetingsByDay([], now)).toEqual([]);
  });
});
