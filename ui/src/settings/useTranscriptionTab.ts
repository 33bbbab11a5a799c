// Whisper models for the Transcription tab. The panel holds this state, so
// a download keeps its ring while the user looks at another tab; one
// download at a time.
import { useEffect, useState } from "react";
import { api, type WhisperModelStatus } from "../api";
import { whisperModelAfterDelete } from "../models/rules";
import { useWhisperModels } from "../models/useWhisperModels";
import { liveTranscriptionHint } from "./rules";
import type { SettingsController } from "./useSettings";

export function useTranscriptionTab(controller: SettingsController, shown: boolean) {
  const whisper = useWhisperModels();
  const [confirmDownload, setConfirmDownload] = useState<WhisperModelStatus | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<WhisperModelStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const active = controller.valueOrAssumed("whisper_model");
  const { load } = whisper;

  useEffect(() => {
    if (shown) void load();
  }, [shown, load]);

  async function download(model: WhisperModelStatus) {
    setConfirmDownload(null);
    setError(null);
    try {
      await whisper.download(model.key);
    } catch (failure) {
      // A failed download would otherwise look like nothing happened.
      setError(String(failure));
    }
  }

  async function remove(model: WhisperModelStatus) {
    setConfirmDelete(null);
    setError(null);
    try {
      await api.deleteWhisperModel(model.key);
      const remaining = await load();
      if (model.key === active && remaining) {
        await controller.update("whisper_model", whisperModelAfterDelete(remaining));
      }
    } catch (failure) {
      setError(String(failure));
    }
  }

  function select(model: WhisperModelStatus) {
    if (model.downloaded) controller.update("whisper_model", model.key).catch(() => undefined);
  }

  const activeModel = whisper.models.find((model) => model.key === active);
  const live = {
    on: controller.valueOrAssumed("live_transcription") !== "0",
    hint: liveTranscriptionHint(activeModel, active),
    set: (on: boolean) => void controller.update("live_transcription", on ? "1" : "0").catch(() => undefined),
  };

  return {
    models: whisper.models,
    active,
    live,
    downloadingKey: whisper.downloadingKey,
    percent: whisper.percent,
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
