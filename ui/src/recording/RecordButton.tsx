import { Icon } from "../components/Icon";
import type { RecordingStatus } from "./useRecordingController";
import "../styles/recording.css";

interface RecordButtonProps {
  status: RecordingStatus;
  onClick: () => void;
}

// The icon rail's start/stop control.
export function RecordButton({ status, onClick }: RecordButtonProps) {
  const active = status !== "idle";
  const title = active ? "Stop recording" : "New recording";
  return (
    <button
      type="button"
      className={`rail-button record-button${active ? " active-recording" : ""}`}
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {active ? (
        <span className="record-button-stop">
          <span className="record-button-ring animate-ping" />
          <Icon name="stop-solid" size={8} />
        </span>
      ) : (
        <span className="record-button-dot" />
      )}
    </button>
  );
}
