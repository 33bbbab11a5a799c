import { useVirtualizer } from "@tanstack/react-virtual";
import { type KeyboardEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatDuration, formatMeetingTime, groupMeetingsByDay } from "../format";
import type { Meeting } from "../api";
import { meetingTitle, rowChip } from "./rules";

type Row = { kind: "group"; label: string } | { kind: "meeting"; meeting: Meeting };

const GROUP_HEIGHT = 34;
const MEETING_HEIGHT = 54;

function flatten(meetings: readonly Meeting[]): Row[] {
  const rows: Row[] = [];
  for (const group of groupMeetingsByDay(meetings)) {
    rows.push({ kind: "group", label: group.label });
    for (const meeting of group.meetings) rows.push({ kind: "meeting", meeting });
  }
  return rows;
}

interface MeetingListProps {
  meetings: readonly Meeting[];
  selectedId: number | null;
  onSelect: (id: number) => void;
  // The Delete key on a row: asks to delete that meeting.
  onDelete?: (id: number) => void;
}

// Only the rows in view are in the document, so thousands of meetings
// scroll as smoothly as a handful. The list is one focus stop: the arrow
// keys move a highlight over the meetings, Enter opens the highlighted one and
// Delete asks to delete it (or the selected one when none is highlighted).
export function MeetingList({ meetings, selectedId, onSelect, onDelete }: MeetingListProps) {
  const rows = useMemo(() => flatten(meetings), [meetings]);
  const meetingRows = useMemo(() => rows.flatMap((row, index) => (row.kind === "meeting" ? [index] : [])), [rows]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [activeId, setActiveId] = useState<number | null>(null);

  // Keys tied to the rows make the virtualizer re-measure when a refresh moves
  // group labels without changing the number of rows.
  const rowKey = useCallback(
    (index: number) => {
      const row = rows[index];
      if (!row) return index;
      return row.kind === "group" ? `group-${row.label}` : row.meeting.id;
    },
    [rows],
  );
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => (rows[index]?.kind === "group" ? GROUP_HEIGHT : MEETING_HEIGHT),
    getItemKey: rowKey,
    overscan: 8,
  });

  const activeIndex = rows.findIndex((row) => row.kind === "meeting" && row.meeting.id === activeId);

  useEffect(() => {
    if (activeIndex >= 0) virtualizer.scrollToIndex(activeIndex, { align: "auto" });
  }, [activeIndex, virtualizer]);

  function moveActive(step: number | "first" | "last") {
    if (meetingRows.length === 0) return;
    const current = meetingRows.indexOf(activeIndex >= 0 ? activeIndex : rowOf(selectedId));
    let next: number;
    if (step === "first") next = 0;
    else if (step === "last") next = meetingRows.length - 1;
    else if (current < 0) next = 0;
    else next = Math.min(meetingRows.length - 1, Math.max(0, current + step));
    const row = rows[meetingRows[next]!];
    if (row?.kind === "meeting") setActiveId(row.meeting.id);
  }

  function rowOf(id: number | null): number {
    return rows.findIndex((row) => row.kind === "meeting" && row.meeting.id === id);
  }

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const moves: Record<string, number | "first" | "last"> = {
      ArrowDown: 1,
      ArrowUp: -1,
      PageDown: 10,
      PageUp: -10,
      Home: "first",
      End: "last",
    };
    const move = moves[event.key];
    if (move !== undefined) {
      event.preventDefault();
      moveActive(move);
    } else if ((event.key === "Enter" || event.key === " ") && activeId !== null) {
      event.preventDefault();
      onSelect(activeId);
    } else if (event.key === "Delete" && onDelete) {
      const target = activeId ?? selectedId;
      if (target === null) return;
      event.preventDefault();
      onDelete(target);
    }
  }

  const firstMeeting = rows.find((row) => row.kind === "meeting");
  const firstId = firstMeeting?.kind === "meeting" ? firstMeeting.meeting.id : null;
  return (
    <div
      ref={scrollRef}
      className="meeting-list"
      role="listbox"
      aria-label="Meetings"
      tabIndex={0}
      aria-activedescendant={activeId !== null && activeIndex >= 0 ? `meeting-${activeId}` : undefined}
      onKeyDown={onKeyDown}
      onFocus={() => setActiveId((current) => current ?? (rowOf(selectedId) >= 0 ? selectedId : firstId))}
      onBlur={() => setActiveId(null)}
    >
      <div className="meeting-list-canvas" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index]!;
          const style = { transform: `translateY(${item.start}px)`, height: item.size };
          if (row.kind === "group") {
            return (
              <div key={`group-${row.label}`} className="meeting-group-label" role="presentation" style={style}>
                {row.label}
              </div>
            );
          }
          const { meeting } = row;
          const chip = rowChip(meeting.status);
          const classes = ["meeting-item"];
          if (meeting.id === selectedId) classes.push("selected");
          if (meeting.id === activeId) classes.push("active");
          return (
            <div
              key={meeting.id}
              id={`meeting-${meeting.id}`}
              className={classes.join(" ")}
              role="option"
              aria-selected={meeting.id === selectedId}
              style={style}
              onMouseDown={(event) => {
                // Focus goes to the list, not the row, without scrolling it.
                event.preventDefault();
                scrollRef.current?.focus({ preventScroll: true });
              }}
              onClick={() => {
                setActiveId(meeting.id);
                onSelect(meeting.id);
              }}
            >
              <span className="meeting-item-title">{meetingTitle(meeting.title)}</span>
              <span className="meeting-item-meta">
                <span className="meeting-item-time">{formatMeetingTime(meeting.created_at)}</span>
                <span className="meeting-item-duration">{formatDuration(meeting.duration_seconds)}</span>
                {chip && <span className={`row-chip row-chip-${chip.tone}`}>{chip.label}</span>}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
