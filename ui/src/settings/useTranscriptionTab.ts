// Whisper models for the Transcription tab. The panel holds this state, so
// a download keeps its ring while the user looks at another tab; one
// download at a time.
import { useCallback, useEffect, useRef, useState } from "react";
import { useCoreEvents } from "../events";
import { api, type WhisperModelStatus } from "../api";
import { whisperModelAfterDelete } from "../models";
import { liveTranscriptionHint } from "./rules";
import type { SettingsController } from "./useSettings";

export function useTranscriptionTab(controller: SettingsController, shown: boolean) {
  const [models, setModels] = useState<WhisperModelStatus[]>([]);
  const [downloadingKey, setDownloadingKey] = useState<string | null>(null);
  const [percent, setPercent] = useState(0);
  const [confirmDownload, setConfirmDownload] = useState<WhisperModelStatus | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<WhisperModelStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const downloadingRef = useRef<string | null>(null);
  const active = controller.valueOrAssumed("whisper_model");

  const loadModels = useCallback(async () => {
    try {
      const next = await api.getWhisperModels();
      setModels(next);
      return next;
    } catch {
      return null;
    }
  }, []);

  useEffect(() => {
    if (shown) void loadModels();
  }, [shown, loadModels]);

  useCoreEvents(["model-download-progress"], ({ payload }) => {
    if (downloadingRef.current !== null && payload?.model === downloadingRef.current) {
      setPercent(Number(payload.percent) || 0);
    }
  });

  async function download(model: WhisperModelStatus) {
    setConfirmDownload(null);
    setError(null);
    downloadingRef.current = model.key;
    setDownloadingKey(model.key);
    setPercent(0);
    try {
      await api.downloadModel(model.key);
    } catch (failure) {
      // A failed download would otherwise look like nothing happened.
      setError(String(failure));
    }
    await loadModels();
    downloadingRef.current = null;
    setDownloadingKey(null);
    setPercent(0);
  }

  async function remove(model: WhisperModelStatus) {
    setConfirmDelete(null);
    setError(null);
    try {
      await api.deleteWhisperModel(model.key);
      await loadModels();
      if (model.key === active) {
        const remaining = await loadModels();
        if (remaining) await controller.update("whisper_model", whisperModelAfterDelete(remaining));
      }
    } catch (failure) {
      setError(String(failure));
    }
  }

  function select(model: WhisperModelStatus) {
    if (model.downloaded) controller.update("whisper_model", model.key).catch(() => undefined);
  }

  const activeModel = models.find((model) => model.key === active);
  const live = {
    on: controller.valueOrAssumed("live_transcription") !== "0",
    hint: liveTranscriptionHint(activeModel, active),
    set: (on: boolean) => void controller.update("live_transcription", on ? "1" : "0").catch(() => undefined),
  };

  return {
    models,
    active,
    live,
    downloadingKey,
    percent,
    error,
    confirmDownload,
    setConfirmDownload,
    confirmDelete,
    setConfirmDelete,
    download,
    remove,
    select,
  };
}

export type TranscriptionTabState = ReturnType<typeof useTranscriptionTab>;
