import type { ReactNode } from "react";
import { formatDuration, formatMeetingDate, formatTranscriptTime } from "../format";
import type { SearchHit, SearchResult } from "../api";

export interface SearchChoice {
  meetingId: number;
  segmentId: number | null;
  startMs: number | null;
}

interface SearchResultsProps {
  results: readonly SearchResult[];
  searching: boolean;
  selectedId: number | null;
  onChoose: (choice: SearchChoice) => void;
}

// The snippet as text with <mark> around each matched range; the ranges index
// the snippet as JavaScript does (UTF-16 code units), and React escapes the text.
export function highlightedSnippet(snippet: string, ranges: SearchHit["ranges"]): ReactNode[] {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const { start, end } of [...ranges].sort((a, b) => a.start - b.start)) {
    if (start < at || end <= start || end > snippet.length) continue;
    if (start > at) parts.push(snippet.slice(at, start));
    parts.push(<mark key={start}>{snippet.slice(start, end)}</mark>);
    at = end;
  }
  if (at < snippet.length) parts.push(snippet.slice(at));
  return parts;
}

function hitPlace(hit: SearchHit): string {
  if (hit.kind === "title") return "Title";
  if (hit.kind === "summary") return "Summary";
  return formatTranscriptTime(hit.start_ms ?? 0);
}

export function SearchResults({ results, searching, selectedId, onChoose }: SearchResultsProps) {
  if (results.length === 0) {
    return (
      <p className="sidebar-empty" role="status">
        {searching ? "Searching…" : "No meetings match"}
      </p>
    );
  }
  return (
    <div className="search-results" role="list" aria-label="Search results" aria-busy={searching}>
      {results.map((result) => (
        <section
          key={result.id}
          role="listitem"
          className={`search-result${result.id === selectedId ? " selected" : ""}`}
          aria-label={result.title ?? "Meeting"}
        >
          <button
            type="button"
            className="search-result-heading"
            onClick={() => onChoose({ meetingId: result.id, segmentId: null, startMs: null })}
          >
            <span className="search-result-title">{result.title ?? "Untitled meeting"}</span>
            <span className="search-result-meta">
              {formatMeetingDate(result.created_at)} · {formatDuration(result.duration_seconds)}
            </span>
          </button>
          {result.hits.map((hit, index) => (
            <button
              key={hit.segment_id ?? `${hit.kind}-${index}`}
              type="button"
              className="search-hit"
              data-segment-id={hit.segment_id ?? undefined}
              onClick={() => onChoose({ meetingId: result.id, segmentId: hit.segment_id, startMs: hit.start_ms })}
            >
              <span className="search-hit-place">{hitPlace(hit)}</span>
              <span className="search-hit-snippet">
                {hit.speaker && <span className="search-hit-speaker">{hit.speaker}: </span>}
                {highlightedSnippet(hit.snippet, hit.ranges)}
              </span>
            </button>
          ))}
        </section>
      ))}
    </div>
  );
}
