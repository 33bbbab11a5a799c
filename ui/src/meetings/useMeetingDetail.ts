import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { api, type MeetingDetailResponse } from "../api";
import { DETAIL_EVENTS, isEventForMeeting } from "./rules";

export interface MeetingDetail {
  detail: MeetingDetailResponse | null;
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
}

export function useMeetingDetail(meetingId: number | null): MeetingDetail {
  const [detail, setDetail] = useState<MeetingDetailResponse | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shownId = useRef(meetingId);
  shownId.current = meetingId;

  // The previous detail stays on screen while the next one loads. Replies
  // for the same meeting may arrive in any order and the last one wins, but
  // a reply for a meeting that is no longer selected is dropped: it would
  // otherwise show one meeting's content under another's selection.
  const refresh = useCallback(async () => {
    const target = shownId.current;
    if (target === null || !isDesktopShell()) {
      setDetail(null);
      setError(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      const loaded = await api.getMeetingDetail(target);
      if (shownId.current !== target) return;
      setDetail(loaded);
    } catch (failure) {
      if (shownId.current !== target) return;
      setError(String(failure));
      setDetail(null);
    }
    setLoading(false);
  }, []);

  useEffect(() => {
    void refresh();
  }, [meetingId, refresh]);
  useCoreEvents(DETAIL_EVENTS, (event) => {
    if (isEventForMeeting(event.payload, shownId.current)) void refresh();
  });

  return { detail, loading, error, refresh };
}
