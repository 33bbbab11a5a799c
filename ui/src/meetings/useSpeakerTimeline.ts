import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { api, type SpeakerRun } from "../api";
import { DETAIL_EVENTS, isEventForMeeting } from "./rules";

const NO_RUNS: readonly SpeakerRun[] = [];

// The selected meeting's speaker timeline, read again whenever its
// transcript may have changed (a new transcription rebuilds it). A meeting
// without one (a single-channel recording, or one not transcribed since
// timelines exist) has no runs, and the lanes stay hidden.
export function useSpeakerTimeline(meetingId: number | null): readonly SpeakerRun[] {
  const [runs, setRuns] = useState<readonly SpeakerRun[]>(NO_RUNS);
  const shownId = useRef(meetingId);
  shownId.current = meetingId;

  const refresh = useCallback(async () => {
    const target = shownId.current;
    if (target === null || !isDesktopShell()) {
      setRuns(NO_RUNS);
      return;
    }
    try {
      const loaded = await api.getSpeakerTimeline(target);
      if (shownId.current === target) setRuns(loaded.runs);
    } catch (failure) {
      // The lanes are an aid to the player; without them it still works.
      console.error("[SpeakerTimeline] failed to load:", failure);
      if (shownId.current === target) setRuns(NO_RUNS);
    }
  }, []);

  useEffect(() => {
    setRuns(NO_RUNS);
    void refresh();
  }, [meetingId, refresh]);
  useCoreEvents(DETAIL_EVENTS, (event) => {
    if (isEventForMeeting(event.payload, shownId.current)) void refresh();
  });
  return runs;
}
