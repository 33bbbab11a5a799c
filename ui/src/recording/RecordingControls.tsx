// Pause, resume and stop for a recording under way, as the sidebar strip,
// the overlay's pill and its panel draw them: one set of buttons in three
// looks. Idle draws nothing (each place offers its own way to start).
import type { MouseEvent, ReactNode } from "react";
import { Icon } from "../components/Icon";
import { isActive, type RecordingStatus } from "./useRecordingController";

export type ControlsLook = "sidebar" | "pill" | "panel";

interface Look {
  button: string;
  // Wraps the buttons; none: they sit straight in the caller's row.
  group?: string;
  // Shown instead of the buttons while a stop is under way; none: nothing.
  stopping?: string;
  // Labels as visible text; otherwise as the buttons' titles.
  labelled: boolean;
  stopLabel: string;
  pause: ReactNode;
  resume: ReactNode;
  stop: ReactNode;
}

const LOOKS: Record<ControlsLook, Look> = {
  sidebar: {
    button: "indicator-button",
    group: "recording-indicator-actions",
    stopping: "recording-indicator-stopping",
    labelled: false,
    stopLabel: "Stop recording",
    pause: <Icon name="pause-solid" size={12} />,
    resume: <Icon name="mic" size={15} />,
    stop: <Icon name="stop-solid" size={9} />,
  },
  pill: {
    button: "pill-button",
    labelled: false,
    stopLabel: "Stop",
    pause: <Icon name="pause-solid" size={11} />,
    resume: <Icon name="play-solid" size={11} />,
    stop: <Icon name="stop-solid" size={9} />,
  },
  panel: {
    button: "panel-button",
    stopping: "panel-stopping",
    labelled: true,
    stopLabel: "Stop",
    pause: <Icon name="pause-solid" size={11} />,
    resume: <Icon name="play-solid" size={11} />,
    stop: <Icon name="stop-solid" size={8} />,
  },
};

interface RecordingControlsProps {
  look: ControlsLook;
  status: RecordingStatus;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
  // The pill keeps a press on its buttons from starting a window drag.
  onMouseDown?: (event: MouseEvent) => void;
}

export function RecordingControls({ look, status, onPause, onResume, onStop, onMouseDown }: RecordingControlsProps) {
  const parts = LOOKS[look];
  if (status === "stopping") return parts.stopping ? <span className={parts.stopping}>Stopping...</span> : null;
  if (!isActive(status)) return null;

  const button = (label: string, icon: ReactNode, onClick: () => void, stop = false) => (
    <button
      type="button"
      className={stop ? `${parts.button} stop` : parts.button}
      title={parts.labelled ? undefined : label}
      aria-label={parts.labelled ? undefined : label}
      onMouseDown={onMouseDown}
      onClick={onClick}
    >
      {icon}
      {parts.labelled && label}
    </button>
  );
  const buttons = (
    <>
      {status === "paused" ? button("Resume", parts.resume, onResume) : button("Pause", parts.pause, onPause)}
      {button(parts.stopLabel, parts.stop, onStop, true)}
    </>
  );
  return parts.group ? <span className={parts.group}>{buttons}</span> : buttons;
}
