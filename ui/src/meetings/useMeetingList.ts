import { useCallback, useEffect, useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import type { Meeting } from "../types";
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
        next = await invokeCommand<Meeting[]>("list_meetings");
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
