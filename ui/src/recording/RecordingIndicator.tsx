import { formatElapsed } from "../format";
import { LevelMeters } from "./LevelMeters";
import { RecordingControls } from "./RecordingControls";
import { useAudioLevels } from "./levels";
import type { RecordingStatus } from "./useRecordingController";
import "../styles/recording.css";

interface RecordingIndicatorProps {
  status: RecordingStatus;
  elapsedSeconds: number;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

// The sidebar strip while a recording is under way (not shown while idle),
// with the two sides' level meters.
export function RecordingIndicator({ status, elapsedSeconds, onPause, onResume, onStop }: RecordingIndicatorProps) {
  const levels = useAudioLevels(status === "recording");
  return (
    // A group, not a live region: the timer inside would be read out every second.
    <div className={`recording-indicator ${status}`} role="group" aria-label="Recording">
      <span className="recording-indicator-dot">
        {status === "recording" && <span className="recording-indicator-ping animate-ping" />}
      </span>
      <span className="recording-indicator-time" role="timer">
        {formatElapsed(elapsedSeconds)}
      </span>
      <LevelMeters levels={levels} />
      <RecordingControls look="sidebar" status={status} onPause={onPause} onResume={onResume} onStop={onStop} />
    </div>
  );
}
