// One window's view of the core's recording: status, meeting, elapsed time
// and the last failed action. Each window runs its own copy and follows the
// other window only through the core's recording events and status command.
//
// While one of this window's own recording commands is in flight (busy), the
// recording events are ignored: they are echoes of that very action, and the
// command's own result is the one to trust. A status answer that was asked
// for before the latest action or event is stale and is dropped for the
// same reason.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { api, type Meeting, type RecordingStatus as CoreRecordingStatus } from "../api";

export type RecordingStatus = "idle" | "recording" | "paused" | "stopping";

export const RECORDING_EVENTS = [
  "recording-started",
  "recording-stopped",
  "recording-paused",
  "recording-resumed",
  "recording-error",
  "recording-warning",
] as const;

export const NOT_IN_SHELL_TEXT = "Recording is only available in the desktop app";

export interface RecordingState {
  status: RecordingStatus;
  meetingId: number | null;
  elapsedSeconds: number;
  // Started by the core for a detected meeting, not by the user.
  automatic: boolean;
  error: string | null;
  // Something the recording lost while it goes on (a device that went away);
  // kept until that recording ends.
  warning: string | null;
}

export interface RecordingController extends RecordingState {
  start: (micDeviceId?: string | null) => Promise<void>;
  stop: () => Promise<void>;
  pause: () => Promise<void>;
  resume: () => Promise<void>;
}

const INITIAL: RecordingState = {
  status: "idle",
  meetingId: null,
  elapsedSeconds: 0,
  automatic: false,
  error: null,
  warning: null,
};

export const isActive = (status: RecordingStatus) => status === "recording" || status === "paused";

export function useRecordingController(onStopped?: (meeting: Meeting) => void): RecordingController {
  const [state, setState] = useState<RecordingState>(INITIAL);
  const busy = useRef(false);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  // Bumped by every action and event, so a status answer can tell it is stale.
  const generation = useRef(0);
  const onStoppedRef = useRef(onStopped);
  onStoppedRef.current = onStopped;

  const stopTicker = useCallback(() => {
    if (ticker.current !== null) clearInterval(ticker.current);
    ticker.current = null;
  }, []);

  // Never two tickers: a running one is cancelled first.
  const restartTicker = useCallback(() => {
    stopTicker();
    ticker.current = setInterval(() => {
      setState((current) => ({ ...current, elapsedSeconds: current.elapsedSeconds + 1 }));
    }, 1000);
  }, [stopTicker]);

  const update = (change: Partial<RecordingState>) => setState((current) => ({ ...current, ...change }));

  const start = useCallback(
    async (micDeviceId?: string | null) => {
      if (!isDesktopShell()) {
        update({ error: NOT_IN_SHELL_TEXT });
        return;
      }
      generation.current += 1;
      update({ error: null, warning: null });
      busy.current = true;
      try {
        const result = await api.startRecording(micDeviceId ?? null, true);
        update({ meetingId: result.meeting.id, status: "recording", elapsedSeconds: 0, automatic: false });
        restartTicker();
      } catch (error) {
        update({ error: String(error) });
      } finally {
        busy.current = false;
      }
    },
    [restartTicker],
  );

  const stop = useCallback(async () => {
    generation.current += 1;
    stopTicker();
    update({ status: "stopping" });
    busy.current = true;
    try {
      const stopped = await api.stopRecording();
      update({ status: "idle", meetingId: null, elapsedSeconds: 0, automatic: false, warning: null });
      onStoppedRef.current?.(stopped);
    } catch (error) {
      // The core's state is unknown now; the next status sync restores it.
      update({ error: String(error), status: "idle" });
    } finally {
      busy.current = false;
    }
  }, [stopTicker]);

  const pause = useCallback(async () => {
    generation.current += 1;
    stopTicker();
    busy.current = true;
    try {
      await api.pauseRecording();
      update({ status: "paused" });
    } catch (error) {
      update({ error: String(error) });
    } finally {
      busy.current = false;
    }
  }, [stopTicker]);

  const resume = useCallback(async () => {
    generation.current += 1;
    busy.current = true;
    // A resume opens a lost device again; the core warns anew, right after
    // "recording-resumed", about one that is still missing.
    update({ warning: null });
    try {
      await api.resumeRecording();
      update({ status: "recording" });
      restartTicker();
    } catch (error) {
      update({ error: String(error) });
    } finally {
      busy.current = false;
    }
  }, [restartTicker]);

  const sync = useCallback(async () => {
    if (!isDesktopShell() || busy.current) return;
    const asked = generation.current;
    let answer: CoreRecordingStatus | null;
    try {
      answer = await api.getRecordingStatus();
    } catch {
      return;
    }
    if (busy.current || asked !== generation.current) return;
    if (answer === null) {
      stopTicker();
      update({ status: "idle", meetingId: null, elapsedSeconds: 0, automatic: false, warning: null });
      return;
    }
    const running = {
      meetingId: answer.meeting_id,
      elapsedSeconds: answer.elapsed_seconds,
      automatic: answer.automatic === true,
    };
    if (answer.is_paused) {
      stopTicker();
      update({ status: "paused", ...running });
    } else {
      update({ status: "recording", ...running });
      restartTicker();
    }
  }, [restartTicker, stopTicker]);

  useCoreEvents(RECORDING_EVENTS, (event) => {
    // What the recording events may carry, whichever one this is.
    const payload = event.payload as { meeting_id?: number; message?: string; automatic?: boolean } | null;
    // Why the core ended a recording on its own (a full disk, say): shown
    // even while a stop is in flight, whose own answer does not carry it.
    if (event.event === "recording-error") {
      update({ error: payload?.message ?? "Recording stopped because of an error" });
      return;
    }
    if (event.event === "recording-warning") {
      if (payload?.message) update({ warning: payload.message });
      return;
    }
    if (busy.current) return;
    generation.current += 1;
    switch (event.event) {
      case "recording-started":
        update({
          status: "recording",
          meetingId: payload?.meeting_id ?? null,
          elapsedSeconds: 0,
          automatic: payload?.automatic === true,
        });
        restartTicker();
        break;
      case "recording-stopped":
        stopTicker();
        update({ status: "idle", meetingId: null, elapsedSeconds: 0, automatic: false, warning: null });
        break;
      case "recording-paused":
        stopTicker();
        update({ status: "paused" });
        break;
      case "recording-resumed":
        update({ status: "recording", warning: null });
        restartTicker();
        break;
    }
  });

  useEffect(() => {
    void sync();
    const onFocus = () => void sync();
    const onVisibility = () => {
      if (document.visibilityState === "visible") void sync();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
      stopTicker();
    };
  }, [sync, stopTicker]);

  return { ...state, start, stop, pause, resume };
}
