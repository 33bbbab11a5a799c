import { useEffect, useState } from "react";
import { isDesktopShell } from "../bridge";
import { api, type SearchResult } from "../api";

// Long enough to skip the keystrokes of a word typed quickly.
export const SEARCH_DEBOUNCE_MS = 150;

export interface MeetingSearch {
  results: SearchResult[];
  searching: boolean;
}

// The results for `query` once typing pauses. Answers to earlier queries that
// arrive late are dropped, so the list always matches the field.
export function useMeetingSearch(query: string): MeetingSearch {
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);

  useEffect(() => {
    const text = query.trim();
    if (text === "" || !isDesktopShell()) {
      setResults([]);
      setSearching(false);
      return;
    }
    let current = true;
    setSearching(true);
    const timer = window.setTimeout(() => {
      api
        .searchMeetings(text)
        .then(
          (found) => current && setResults(found),
          (error: unknown) => {
            console.error("Search failed:", error);
            if (current) setResults([]);
          },
        )
        .finally(() => current && setSearching(false));
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [query]);

  return { results, searching };
}
