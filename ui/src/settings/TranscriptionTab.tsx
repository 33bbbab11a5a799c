import { Icon } from "../components/Icon";
import { createPortal } from "react-dom";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { ProgressRing } from "../components/ProgressRing";
import { ModelRowMain } from "./ModelRowMain";
import { deleteMessage, downloadMessage } from "./rules";
import { SwitchRow } from "./SwitchRow";
import type { TranscriptionTabState } from "./useTranscriptionTab";

export function TranscriptionTab({ tab }: { tab: TranscriptionTabState }) {
  const { confirmDownload, confirmDelete } = tab;
  return (
    <div className="settings-section">
      <h3 className="settings-heading">Whisper Model</h3>
      <ul className="model-rows">
        {tab.models.map((model) => {
          const isActive = model.key === tab.active && model.downloaded;
          return (
            <li
              key={model.key}
              className={`model-row${model.downloaded ? " selectable" : ""}${isActive ? " active" : ""}`}
              onClick={() => tab.select(model)}
            >
              <ModelRowMain selectable={model.downloaded} active={isActive}>
                <span className="model-row-title">
                  {model.label}
                  {isActive && <span className="badge badge-accent">Active</span>}
                </span>
                <span className="model-row-meta">{model.size_label}</span>
              </ModelRowMain>
              {tab.downloadingKey === model.key ? (
                <ProgressRing percent={tab.percent} label={`Downloading ${model.label}`} />
              ) : model.downloaded ? (
                <button
                  type="button"
                  className="icon-button danger"
                  title="Delete model"
                  aria-label={`Delete ${model.label}`}
                  onClick={(event) => {
                    event.stopPropagation();
                    tab.setConfirmDelete(model);
                  }}
                >
                  <Icon name="trash" size={16} />
                </button>
              ) : (
                <button
                  type="button"
                  className="icon-button"
                  title="Download model"
                  aria-label={`Download ${model.label}`}
                  disabled={tab.downloadingKey !== null}
                  onClick={(event) => {
                    event.stopPropagation();
                    tab.setConfirmDownload(model);
                  }}
                >
                  <Icon name="download" size={16} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <p className="settings-note">Larger models transcribe more accurately but take longer.</p>
      {tab.error && <p className="error-box">{tab.error}</p>}
      <h3 className="settings-heading">While recording</h3>
      <SwitchRow label="Live transcription" hint={tab.live.hint} checked={tab.live.on} onChange={tab.live.set} />
      {createPortal(
        <>
          <ConfirmDialog
            open={confirmDownload !== null}
            title="Download Model"
            message={confirmDownload ? downloadMessage(confirmDownload) : ""}
            confirmLabel="Download"
            onConfirm={() => confirmDownload && void tab.download(confirmDownload)}
            onCancel={() => tab.setConfirmDownload(null)}
          />
          <ConfirmDialog
            open={confirmDelete !== null}
            title="Delete Model"
            message={confirmDelete ? deleteMessage(confirmDelete) : ""}
            confirmLabel="Delete"
            danger
            onConfirm={() => confirmDelete && void tab.remove(confirmDelete)}
            onCancel={() => tab.setConfirmDelete(null)}
          />
        </>,
        document.body,
      )}
    </div>
  );
}
