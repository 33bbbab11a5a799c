// The overlay opened up: detected meetings, the timer, the microphone and
// the recording buttons, in a window of 213 by 187; its menu (the header's
// button or a right click) opens Corvane, hides the overlay or quits.
import type { MouseEvent } from "react";
import { startDragging } from "../bridge";
import { Icon } from "../components/Icon";
import { formatPanelTimer } from "../format";
import { type InputDevices, deviceOptionLabel } from "../recording/devices";
import { LevelMeters } from "../recording/LevelMeters";
import { RecordingControls } from "../recording/RecordingControls";
import { useAudioLevels } from "../recording/levels";
import { type RecordingController, isActive } from "../recording/useRecordingController";
import type { DetectedMeeting, LiveSegment } from "../api";
import { LiveCaption } from "./LiveCaption";
import { OverlayMenu } from "./OverlayMenu";

interface OverlayPanelProps {
  recording: RecordingController;
  inputs: InputDevices;
  detected: readonly DetectedMeeting[];
  // What the recording under way has said so far.
  caption?: readonly LiveSegment[];
  menuOpen?: boolean;
  onMenu?: (open: boolean) => void;
  onMenuClose?: () => void;
  onCollapse: () => void;
}

export function OverlayPanel(props: OverlayPanelProps) {
  const { recording, inputs, detected, caption = [], menuOpen = false, onMenu, onMenuClose, onCollapse } = props;
  const { status, elapsedSeconds, error } = recording;
  const levels = useAudioLevels(status === "recording");
  // With words to show, the timer and the meters share a row to leave them room.
  const captioned = isActive(status) && caption.length > 0;

  const onHeaderPress = (event: MouseEvent) => {
    if (event.button === 0) startDragging();
  };

  return (
    <section
      className="overlay-panel"
      aria-label="Corvane recording"
      onContextMenu={(event) => {
        event.preventDefault();
        onMenu?.(true);
      }}
    >
      <header className="panel-header" onMouseDown={onHeaderPress}>
        <img src="/logo.png" alt="" width={16} height={16} draggable={false} />
        <span className="panel-title">Corvane</span>
        <button
          type="button"
          className="panel-collapse"
          title="Menu"
          aria-label="Menu"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onMouseDown={(event) => event.stopPropagation()}
          onClick={() => onMenu?.(!menuOpen)}
        >
          <Icon name="more" size={14} />
        </button>
        <button
          type="button"
          className="panel-collapse panel-collapse-last"
          title="Collapse"
          aria-label="Collapse"
          onMouseDown={(event) => event.stopPropagation()}
          onClick={onCollapse}
        >
          <Icon name="chevron-up" size={14} strokeWidth={1.75} />
        </button>
      </header>

      <div className="panel-body">
        {detected.length > 0 && (
          <ul className="panel-detected" aria-label="Meetings in progress">
            {detected.map((meeting, index) => (
              <li key={`${meeting.app_name}-${index}`}>
                <span className="panel-detected-dot" />
                <span className="panel-detected-name">{meeting.app_name}</span>
              </li>
            ))}
          </ul>
        )}

        {isActive(status) && (
          <div className={`panel-timer-block${captioned ? " captioned" : ""}`}>
            <span className="panel-timer">{formatPanelTimer(elapsedSeconds)}</span>
            {status === "paused" && <span className="panel-paused">Paused</span>}
            {status === "recording" && recording.automatic && (
              <span className="panel-automatic">Recording automatically</span>
            )}
            <LevelMeters levels={levels} />
          </div>
        )}
        {captioned && <LiveCaption segments={caption} />}

        {status === "idle" && inputs.devices.length > 0 && (
          <label className="panel-device">
            <Icon name="mic" size={13} />
            <select
              aria-label="Microphone"
              value={inputs.selectedId ?? ""}
              onChange={(event) => inputs.select(event.target.value || null)}
            >
              {inputs.selectedId === null && <option value="">Default microphone</option>}
              {inputs.devices.map((device) => (
                <option key={device.id} value={device.id}>
                  {deviceOptionLabel(device)}
                </option>
              ))}
            </select>
            <Icon name="chevron-down" size={12} strokeWidth={2} />
          </label>
        )}
      </div>

      <div className="panel-actions">
        {status === "idle" && (
          <button type="button" className="panel-button record" onClick={() => void recording.start(inputs.selectedId)}>
            <Icon name="record-solid" size={8} />
            Record
          </button>
        )}
        <RecordingControls
          look="panel"
          status={status}
          onPause={() => void recording.pause()}
          onResume={() => void recording.resume()}
          onStop={() => void recording.stop()}
        />
      </div>

      {error !== null && <p className="panel-error">{error}</p>}
      {menuOpen && onMenuClose && (
        <>
          <div className="overlay-menu-backdrop" onMouseDown={onMenuClose} />
          <OverlayMenu onClose={onMenuClose} />
        </>
      )}
    </section>
  );
}
