import { useEffect, useState } from "react";
import { Icon } from "../components/Icon";
import { usePopoverMenu } from "../components/usePopoverMenu";
import type { ExportFormat } from "../api";
import { isDesktopShell } from "../bridge";
import {
  copyText,
  EXPORT_FORMATS,
  type ExportStep,
  exportFailureText,
  exportMeeting,
  saveExport,
  showInFolder,
} from "./exportActions";

// How long the confirmation under the button stays (longer when it offers
// to show the saved file).
const NOTICE_MS = 4000;
const SAVED_NOTICE_MS = 8000;

interface ExportMenuProps {
  meetingId: number;
}

type Notice = { kind: "done" | "error"; text: string; savedPath?: string };

// Runs one step of an export; its failure is thrown as a sentence.
async function step<T>(name: ExportStep, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    throw new Error(exportFailureText(name, failure));
  }
}

export function ExportMenu({ meetingId }: ExportMenuProps) {
  const { open, setOpen, menuId, rootRef, buttonRef, itemRef, onMenuKey } = usePopoverMenu();
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    setOpen(false);
    setNotice(null);
  }, [meetingId, setOpen]);

  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(null), notice.savedPath ? SAVED_NOTICE_MS : NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  async function run(action: () => Promise<Notice | null>) {
    setOpen(false);
    setBusy(true);
    try {
      const outcome = await action();
      if (outcome) setNotice(outcome);
    } catch (error) {
      setNotice({ kind: "error", text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
      buttonRef.current?.focus();
    }
  }

  const saveAs = (format: ExportFormat) =>
    run(async () => {
      const file = await step("export", () => exportMeeting(meetingId, format));
      const path = await step("save", () => saveExport(file));
      if (path === null) return null;
      return { kind: "done", text: `Saved ${fileName(path)}`, ...(isDesktopShell() ? { savedPath: path } : {}) };
    });

  const copyTranscript = () =>
    run(async () => {
      const file = await step("export", () => exportMeeting(meetingId, "txt"));
      await step("copy", () => copyText(file.content));
      return { kind: "done", text: "Transcript copied" };
    });

  return (
    <div className="export-menu" ref={rootRef}>
      <button
        ref={buttonRef}
        type="button"
        className="button button-secondary"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        disabled={busy}
        onClick={() => setOpen((current) => !current)}
      >
        <Icon name="download" size={15} />
        Export
        <Icon name="chevron-down" size={14} className="export-chevron" />
      </button>
      {open && (
        <div id={menuId} className="export-popover" role="menu" aria-label="Export" onKeyDown={onMenuKey}>
          {EXPORT_FORMATS.map((entry, index) => (
            <button
              key={entry.format}
              ref={itemRef(index)}
              type="button"
              role="menuitem"
              className="export-item"
              onClick={() => void saveAs(entry.format)}
            >
              <Icon name="file-text" size={15} />
              <span className="export-item-label">{entry.label}</span>
              <span className="export-item-hint">{entry.hint}</span>
            </button>
          ))}
          <div className="export-separator" role="separator" />
          <button
            ref={itemRef(EXPORT_FORMATS.length)}
            type="button"
            role="menuitem"
            className="export-item"
            onClick={() => void copyTranscript()}
          >
            <Icon name="copy" size={15} />
            <span className="export-item-label">Copy transcript</span>
          </button>
        </div>
      )}
      {notice && (
        <div
          className={`export-notice export-notice-${notice.kind}`}
          role={notice.kind === "error" ? "alert" : "status"}
        >
          <span>{notice.text}</span>
          {notice.savedPath && <ShowInFolderButton path={notice.savedPath} onFailure={setNotice} />}
        </div>
      )}
    </div>
  );
}

function fileName(path: string): string {
  return path.split("/").pop() ?? path;
}

function ShowInFolderButton({ path, onFailure }: { path: string; onFailure: (notice: Notice) => void }) {
  const show = () =>
    void step("show", () => showInFolder(path)).catch((error: Error) =>
      onFailure({ kind: "error", text: error.message }),
    );
  return (
    <button type="button" className="export-notice-action" onClick={show}>
      <Icon name="folder" size={13} />
      Show in folder
    </button>
  );
}
