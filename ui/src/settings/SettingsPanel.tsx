// The settings dialog. MainApp mounts it only while it is open, so every
// opening reads the settings afresh and nothing stale survives a close.
import { Icon } from "../components/Icon";
import { useEffect, useRef, useState } from "react";
import { onTabListKey } from "../components/tabKeys";
import { useFocusTrap } from "../components/useFocusTrap";
import { AiProviderTab } from "./AiProviderTab";
import { GeneralTab } from "./GeneralTab";
import { TABS, type TabId } from "./rules";
import { TemplatesTab } from "./TemplatesTab";
import { TranscriptionTab } from "./TranscriptionTab";
import { useAiProviderTab } from "./useAiProviderTab";
import { useSettings } from "./useSettings";
import { useTranscriptionTab } from "./useTranscriptionTab";

const TAB_IDS = TABS.map((entry) => entry.id);

export function SettingsPanel({ onClose }: { onClose: () => void }) {
  const controller = useSettings();
  const [tab, setTab] = useState<TabId>("general");
  const ready = !controller.loading && controller.error === null;
  const aiTab = useAiProviderTab(controller, ready && tab === "ai");
  const transcriptionTab = useTranscriptionTab(controller, ready && tab === "transcription");
  const close = useRef(onClose);
  close.current = onClose;
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel);

  // Escape belongs to the topmost layer: a confirmation above the panel
  // takes it first.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || document.querySelector('[role="alertdialog"]')) return;
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  let body;
  if (controller.loading) body = <p className="settings-loading">Loading settings...</p>;
  else if (controller.error) body = <p className="error-box">{controller.error}</p>;
  else if (tab === "general") body = <GeneralTab controller={controller} />;
  else if (tab === "ai") body = <AiProviderTab controller={controller} tab={aiTab} />;
  else if (tab === "templates") body = <TemplatesTab controller={controller} />;
  else body = <TranscriptionTab tab={transcriptionTab} />;

  return (
    <div
      className="settings-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={panel} className="settings-panel" role="dialog" aria-modal="true" aria-labelledby="settings-title">
        <header className="settings-header">
          <h2 id="settings-title">Settings</h2>
          <button type="button" className="icon-button" title="Close" aria-label="Close settings" onClick={onClose}>
            <Icon name="x" size={16} />
          </button>
        </header>
        <div
          className="settings-tabs"
          role="tablist"
          aria-label="Settings sections"
          aria-orientation="vertical"
          onKeyDown={onTabListKey(TAB_IDS, tab, setTab, "vertical")}
        >
          {TABS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              id={`settings-tab-${entry.id}`}
              aria-selected={tab === entry.id}
              tabIndex={tab === entry.id ? 0 : -1}
              className={`settings-tab${tab === entry.id ? " selected" : ""}`}
              onClick={() => setTab(entry.id)}
            >
              {entry.label}
            </button>
          ))}
        </div>
        <div className="settings-body" role="tabpanel" aria-labelledby={`settings-tab-${tab}`}>
          {body}
        </div>
      </div>
    </div>
  );
}
