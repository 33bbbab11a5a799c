import { useCallback, useEffect, useState } from "react";
import { isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { api, type Meeting } from "../api";
import { LIST_EVENTS } from "./rules";

export interface MeetingList {
  meetings: Meeting[];
  loading: boolean;
  refresh: () => Promise<void>;
}

export function useMeetingList(): MeetingList {
  const [meetings, setMeetings] = useState<Meeting[]>([]);
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    let next: Meeting[] = [];
    if (isDesktopShell()) {
      try {
        next = await api.listMeetings();
      } catch (error) {
        console.error("Failed to load meetings:", error);
      }
    }
    setMeetings(next);
    setLoading(false);
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  useCoreEvents(LIST_EVENTS, () => void refresh());

  return { meetings, loading, refresh };
}
