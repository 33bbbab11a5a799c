import type { ReactNode } from "react";
import { Icon } from "../components/Icon";

interface IconRailProps {
  settingsOpen: boolean;
  onToggleSettings: () => void;
  // The record button, when recording is available in this window.
  recordButton?: ReactNode;
}

export function IconRail({ settingsOpen, onToggleSettings, recordButton }: IconRailProps) {
  return (
    <nav className="icon-rail" aria-label="Main">
      <img className="rail-logo" src="/logo.png" alt="Corvane" width={26} height={26} draggable={false} />
      <button type="button" className="rail-button active" title="Home" aria-label="Home" aria-current="page">
        <Icon name="home" />
      </button>
      <div className="rail-spacer" />
      {recordButton}
      <button
        type="button"
        className={`rail-button${settingsOpen ? " active" : ""}`}
        title="Settings"
        aria-label="Settings"
        aria-pressed={settingsOpen}
        onClick={onToggleSettings}
      >
        <Icon name="settings" />
      </button>
    </nav>
  );
}
