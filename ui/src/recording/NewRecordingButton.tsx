import { useEffect } from "react";
import "../styles/recording.css";

export const RECORD_SHORTCUT_LABEL = "Ctrl+R";

interface NewRecordingButtonProps {
  onClick: () => void;
  disabled?: boolean;
}

// The sidebar's labelled start button; while recording, the recording strip
// takes its place.
export function NewRecordingButton({ onClick, disabled = false }: NewRecordingButtonProps) {
  return (
    <button
      type="button"
      className="new-recording-button"
      title={`New recording (${RECORD_SHORTCUT_LABEL})`}
      aria-keyshortcuts="Control+R"
      disabled={disabled}
      onClick={onClick}
    >
      <span className="new-recording-dot" aria-hidden="true" />
      <span className="new-recording-label">New recording</span>
      <kbd className="new-recording-shortcut">{RECORD_SHORTCUT_LABEL}</kbd>
    </button>
  );
}

// Ctrl+R starts a recording from anywhere in the window (and never reloads
// the page, which is what the key would otherwise ask of the web view).
export function useRecordShortcut(onRecord: () => void) {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || event.key.toLowerCase() !== "r") return;
      event.preventDefault();
      if (!event.repeat) onRecord();
    }
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onRecord]);
}
