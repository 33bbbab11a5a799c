// Pulling an Ollama model, as onboarding and settings both do it: one pull
// at a time, its percent and status text from the core's progress events.
// The last progress stays after the pull ends, for a caller that keeps
// showing it.
import { useCallback, useRef, useState } from "react";
import { api } from "../api";
import { useCoreEvents } from "../events";
import { isPullOf } from "./rules";

// `fallbackStatus` stands in for an event without a status text; `idleStatus`
// is the text before any pull.
export function useOllamaPull(fallbackStatus: string, idleStatus = "") {
  const [pullingTag, setPullingTag] = useState<string | null>(null);
  const [percent, setPercent] = useState(0);
  const [status, setStatus] = useState(idleStatus);
  const pullingRef = useRef<string | null>(null);

  useCoreEvents(["ollama-pull-progress"], ({ payload }) => {
    if (!isPullOf(payload?.model, pullingRef.current)) return;
    setPercent(Number(payload.percent) || 0);
    setStatus(payload.status || fallbackStatus);
  });

  // Rejects with the core's error text when the pull fails.
  const pull = useCallback(async (tag: string) => {
    pullingRef.current = tag;
    setPullingTag(tag);
    setPercent(0);
    setStatus("Starting download...");
    try {
      await api.pullOllamaModel(tag);
    } finally {
      pullingRef.current = null;
      setPullingTag(null);
    }
  }, []);

  return { pullingTag, percent, status, pull };
}
