import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { invokeCommand } from "../bridge";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { Glyph } from "../components/Glyph";
import { ProgressRing } from "../components/ProgressRing";
import { useCoreEvents } from "../events";
import type { ModelDownloadProgress, WhisperModelStatus } from "../models";
import { deleteMessage, downloadMessage, whisperModelAfterDelete } from "./rules";
import type { SettingsController } from "./useSettings";

export function TranscriptionTab({ controller }: { controller: SettingsController }) {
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
      const next = await invokeCommand<WhisperModelStatus[]>("get_whisper_models");
      setModels(next);
      return next;
    } catch {
      return null;
    }
  }, []);

  useEffect(() => {
    void loadModels();
  }, [loadModels]);

  useCoreEvents<ModelDownloadProgress>(["model-download-progress"], ({ payload }) => {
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
      await invokeCommand("download_model", { modelKey: model.key });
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
      await invokeCommand("delete_whisper_model", { modelKey: model.key });
      await loadModels();
      if (model.key === active) {
        const remaining = await loadModels();
        if (remaining) await controller.update("whisper_model", whisperModelAfterDelete(remaining));
      }
    } catch (failure) {
      setError(String(failure));
    }
  }

  return (
    <div className="settings-section">
      <h3 className="settings-heading">Whisper Model</h3>
      <ul className="model-rows">
        {models.map((model) => {
          const isActive = model.key === active && model.downloaded;
          return (
            <li
              key={model.key}
              className={`model-row${model.downloaded ? " selectable" : ""}${isActive ? " active" : ""}`}
              onClick={() => {
                if (model.downloaded) controller.update("whisper_model", model.key).catch(() => undefined);
              }}
            >
              <div className="model-row-main">
                <span className="model-row-title">
                  {model.label}
                  {isActive && <span className="badge badge-accent">Active</span>}
                </span>
                <span className="model-row-meta">{model.size_label}</span>
              </div>
              {downloadingKey === model.key ? (
                <ProgressRing percent={percent} />
              ) : model.downloaded ? (
                <button
                  type="button"
                  className="icon-button danger"
                  title="Delete model"
                  aria-label={`Delete ${model.label}`}
                  onClick={(event) => {
                    event.stopPropagation();
                    setConfirmDelete(model);
                  }}
                >
                  <Glyph name="trash" />
                </button>
              ) : (
                <button
                  type="button"
                  className="icon-button"
                  title="Download model"
                  aria-label={`Download ${model.label}`}
                  disabled={downloadingKey !== null}
                  onClick={(event) => {
                    event.stopPropagation();
                    setConfirmDownload(model);
                  }}
                >
                  <Glyph name="download" />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <p className="settings-note">Larger models transcribe more accurately but take longer.</p>
      {error && <p className="error-box">{error}</p>}
      {createPortal(
        <>
          <ConfirmDialog
            open={confirmDownload !== null}
            title="Download Model"
            message={confirmDownload ? downloadMessage(confirmDownload) : ""}
            confirmLabel="Download"
            onConfirm={() => confirmDownload && void download(confirmDownload)}
            onCancel={() => setConfirmDownload(null)}
          />
          <ConfirmDialog
            open={confirmDelete !== null}
            title="Delete Model"
            message={confirmDelete ? deleteMessage(confirmDelete) : ""}
            confirmLabel="Delete"
            danger
            onConfirm={() => confirmDelete && void remove(confirmDelete)}
            onCancel={() => setConfirmDelete(null)}
          />
        </>,
        document.body,
      )}
    </div>
  );
}
