import { Icon } from "../components/Icon";
import { formatElapsed } from "../format";
import { PauseBars, StopSquare } from "./glyphs";
import { LevelMeters } from "./LevelMeters";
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
      <span className="recording-indicator-time" role="timer">{formatElapsed(elapsedSeconds)}</span>
      <LevelMeters levels={levels} />
      {status === "stopping" ? (
        <span className="recording-indicator-stopping">Stopping...</span>
      ) : (
        <span className="recording-indicator-actions">
          {status === "paused" ? (
            <button type="button" className="indicator-button" title="Resume" aria-label="Resume" onClick={onResume}>
              <Icon name="mic" size={15} />
            </button>
          ) : (
            <button type="button" className="indicator-button" title="Pause" aria-label="Pause" onClick={onPause}>
              <PauseBars size={12} />
            </button>
          )}
          <button
            type="button"
            className="indicator-button stop"
            title="Stop recording"
            aria-label="Stop recording"
            onClick={onStop}
          >
            <StopSquare size={9} />
          </button>
        </span>
      )}
    </div>
  );
}
