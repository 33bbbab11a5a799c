import type { ReactNode } from "react";
import type { Meeting } from "../types";
import { MeetingList } from "./MeetingList";

interface MeetingSidebarProps {
  meetings: readonly Meeting[];
  loading: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  // The recording indicator, shown while a recording is under way.
  indicator?: ReactNode;
}

export function MeetingSidebar({ meetings, loading, selectedId, onSelect, indicator }: MeetingSidebarProps) {
  return (
    <aside className="meeting-sidebar">
      <h2 className="sidebar-heading">Meetings</h2>
      {indicator}
      {meetings.length > 0 ? (
        <MeetingList meetings={meetings} selectedId={selectedId} onSelect={onSelect} />
      ) : (
        !loading && <p className="sidebar-empty">No meetings yet</p>
      )}
    </aside>
  );
}
