// What the user can do to a stored meeting: rename it, delete it, tick its
// action items. A refusal is shown for a few seconds. Each change is followed by a reload of the list and of the
// shown meeting, so both show what the core now holds.
import { useCallback, useEffect, useState } from "react";
import { api } from "../api";

const ERROR_SHOWN_MS = 6000;

export interface MeetingActions {
  rename: (id: number, title: string) => Promise<boolean>;
  remove: (id: number) => Promise<boolean>;
  setActionItemCompleted: (id: number, completed: boolean) => Promise<boolean>;
  // The last failed action's text, until the next action or dismiss().
  error: string | null;
  dismiss: () => void;
}

export function useMeetingActions(reload: () => Promise<void>): MeetingActions {
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (error === null) return undefined;
    const timer = window.setTimeout(() => setError(null), ERROR_SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, [error]);

  const run = useCallback(
    async (command: () => Promise<unknown>) => {
      setError(null);
      try {
        await command();
        return true;
      } catch (failure) {
        setError(String(failure));
        return false;
      } finally {
        await reload();
      }
    },
    [reload],
  );

  return {
    rename: (id, title) => run(() => api.renameMeeting(id, title)),
    remove: (id) => run(() => api.deleteMeeting(id)),
    setActionItemCompleted: (id, completed) => run(() => api.setActionItemCompleted(id, completed)),
    error,
    dismiss: () => setError(null),
  };
}
