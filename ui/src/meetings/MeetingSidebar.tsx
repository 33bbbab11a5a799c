import { type ReactNode, useEffect, useRef, useState } from "react";
import type { Meeting } from "../api";
import { AskPanel } from "./AskPanel";
import { MeetingList } from "./MeetingList";
import { meetingTitle } from "./rules";
import { SearchField } from "./SearchField";
import { type SearchChoice, SearchResults } from "./SearchResults";
import { useMeetingSearch } from "./useMeetingSearch";

interface MeetingSidebarProps {
  meetings: readonly Meeting[];
  loading: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  // The Delete key on the list: asks to delete that meeting.
  onDelete?: (id: number) => void;
  // A search hit was chosen: show that meeting at that moment.
  onChooseHit: (choice: SearchChoice) => void;
  // At the top: the New recording button, or the recording strip while a
  // recording is under way.
  recordControl?: ReactNode;
}

// Ctrl+K and Ctrl+F focus the search field from anywhere in the window.
function useSearchShortcut(field: React.RefObject<HTMLInputElement | null>) {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      const key = event.key.toLowerCase();
      if (!event.ctrlKey || event.altKey || event.metaKey || (key !== "k" && key !== "f")) return;
      event.preventDefault();
      field.current?.focus();
      field.current?.select();
    }
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [field]);
}

export function MeetingSidebar(props: MeetingSidebarProps) {
  const { meetings, loading, selectedId, onSelect, onDelete, onChooseHit, recordControl } = props;
  const [query, setQuery] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const search = useMeetingSearch(query);
  useSearchShortcut(field);
  const searchingText = query.trim() !== "";
  // "Ask all meetings": the search's words become a question to every meeting.
  const [asking, setAsking] = useState(false);
  const titleOf = (id: number) => {
    const meeting = meetings.find((entry) => entry.id === id);
    return meeting ? meetingTitle(meeting.title) : null;
  };

  return (
    <aside className="meeting-sidebar">
      {recordControl}
      <h2 className="sidebar-heading">Meetings</h2>
      <SearchField ref={field} value={query} onChange={setQuery} />
      {asking ? (
        <div className="sidebar-ask">
          <button type="button" className="button button-secondary sidebar-ask-back" onClick={() => setAsking(false)}>
            Back to meetings
          </button>
          <AskPanel
            meetingId={null}
            initialQuestion={query.trim()}
            meetingName={titleOf}
            onCite={(meetingId, startMs) => onChooseHit({ meetingId, segmentId: null, startMs })}
            placeholder="Ask all meetings..."
          />
        </div>
      ) : searchingText ? (
        <>
          <button type="button" className="button button-secondary sidebar-ask-all" onClick={() => setAsking(true)}>
            Ask all meetings
          </button>
          <SearchResults
            results={search.results}
            searching={search.searching}
            selectedId={selectedId}
            onChoose={onChooseHit}
          />
        </>
      ) : meetings.length > 0 ? (
        <MeetingList meetings={meetings} selectedId={selectedId} onSelect={onSelect} onDelete={onDelete} />
      ) : (
        !loading && <p className="sidebar-empty">No meetings yet</p>
      )}
    </aside>
  );
}
