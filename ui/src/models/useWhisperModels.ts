// The Whisper models on disk and the one download flow onboarding and
// settings share: one download at a time, its percent from the core's
// progress events, and the list read again however the download ends.
import { useCallback, useRef, useState } from "react";
import { api, type WhisperModelStatus } from "../api";
import { useCoreEvents } from "../events";

export function useWhisperModels() {
  const [models, setModels] = useState<WhisperModelStatus[]>([]);
  const [downloadingKey, setDownloadingKey] = useState<string | null>(null);
  const [percent, setPercent] = useState(0);
  // Events can arrive between a state change and the render that follows.
  const downloadingRef = useRef<string | null>(null);

  // The list, or null when it cannot be read (the one shown stays).
  const load = useCallback(async () => {
    try {
      const next = await api.getWhisperModels();
      setModels(next);
      return next;
    } catch {
      return null;
    }
  }, []);

  useCoreEvents(["model-download-progress"], ({ payload }) => {
    if (downloadingRef.current !== null && payload?.model === downloadingRef.current) {
      setPercent(Number(payload.percent) || 0);
    }
  });

  // Rejects with the core's error text when the download fails.
  const download = useCallback(
    async (key: string) => {
      downloadingRef.current = key;
      setDownloadingKey(key);
      setPercent(0);
      try {
        await api.downloadModel(key);
      } finally {
        await load();
        downloadingRef.current = null;
        setDownloadingKey(null);
        setPercent(0);
      }
    },
    [load],
  );

  return { models, load, downloadingKey, percent, download };
}
