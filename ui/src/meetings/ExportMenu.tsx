import { type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import type { ExportFormat } from "../types";
import { copyText, EXPORT_FORMATS, exportMeeting, saveExport } from "./exportActions";

// How long the confirmation under the button stays.
const NOTICE_MS = 4000;

interface ExportMenuProps {
  meetingId: number;
}

type Notice = { kind: "done" | "error"; text: string };

export function ExportMenu({ meetingId }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const menuId = useId();
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const itemsRef = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    setOpen(false);
    setNotice(null);
  }, [meetingId]);

  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(null), NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  // A click anywhere else closes the menu.
  useEffect(() => {
    if (!open) return;
    itemsRef.current[0]?.focus();
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [open]);

  async function run(action: () => Promise<Notice | null>) {
    setOpen(false);
    setBusy(true);
    try {
      const outcome = await action();
      if (outcome) setNotice(outcome);
    } catch (error) {
      setNotice({ kind: "error", text: String(error) });
    } finally {
      setBusy(false);
      buttonRef.current?.focus();
    }
  }

  const saveAs = (format: ExportFormat) =>
    run(async () => {
      const path = await saveExport(await exportMeeting(meetingId, format));
      return path === null ? null : { kind: "done", text: `Saved ${fileName(path)}` };
    });

  const copyTranscript = () =>
    run(async () => {
      const file = await exportMeeting(meetingId, "txt");
      await copyText(file.content);
      return { kind: "done", text: "Transcript copied" };
    });

  function onMenuKey(event: KeyboardEvent<HTMLDivElement>) {
    const items = itemsRef.current.filter((item): item is HTMLButtonElement => item !== null);
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const moves: Record<string, number> = { ArrowDown: 1, ArrowUp: -1 };
    if (event.key === "Escape") {
      event.preventDefault();
      setOpen(false);
      buttonRef.current?.focus();
    } else if (event.key in moves) {
      event.preventDefault();
      items[(at + moves[event.key]! + items.length) % items.length]?.focus();
    } else if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      items[event.key === "Home" ? 0 : items.length - 1]?.focus();
    } else if (event.key === "Tab") {
      setOpen(false);
    }
  }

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
              ref={(element) => {
                itemsRef.current[index] = element;
              }}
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
            ref={(element) => {
              itemsRef.current[EXPORT_FORMATS.length] = element;
            }}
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
        <p className={`export-notice export-notice-${notice.kind}`} role={notice.kind === "error" ? "alert" : "status"}>
          {notice.text}
        </p>
      )}
    </div>
  );
}

function fileName(path: string): string {
  return path.split("/").pop() ?? path;
}
