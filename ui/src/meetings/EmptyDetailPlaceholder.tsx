import { Icon } from "../components/Icon";
import type { RecordingDeviceNames } from "../recording/devices";
import { RECORD_SHORTCUT_LABEL } from "../recording/NewRecordingButton";

interface EmptyDetailPlaceholderProps {
  // No meeting exists yet: invite the first recording instead.
  firstRun?: boolean;
  devices?: RecordingDeviceNames | null;
  onRecord?: () => void;
}

export function EmptyDetailPlaceholder({ firstRun = false, devices = null, onRecord }: EmptyDetailPlaceholderProps) {
  if (firstRun && onRecord) return <FirstRecordingInvite devices={devices} onRecord={onRecord} />;
  return (
    <div className="empty-detail">
      <img className="empty-detail-art" src="/illustration.png" alt="" draggable={false} />
      <h2 className="empty-detail-title">Select a meeting</h2>
      <p className="empty-detail-text">Choose a meeting from the sidebar to view details</p>
    </div>
  );
}

function FirstRecordingInvite({ devices, onRecord }: { devices: RecordingDeviceNames | null; onRecord: () => void }) {
  return (
    <div className="empty-detail first-recording">
      <img className="empty-detail-art" src="/illustration.png" alt="" draggable={false} />
      <h2 className="first-recording-title">Record your first meeting</h2>
      <p className="empty-detail-text">
        Corvane records your microphone and what your computer plays, then transcribes it on this computer.
      </p>
      {devices && (
        <dl className="first-recording-devices" aria-label="Recording devices">
          <div className="first-recording-device">
            <Icon name="mic" size={15} />
            <dt>You</dt>
            <dd>{devices.microphone ?? "No microphone found"}</dd>
          </div>
          <div className="first-recording-device">
            <Icon name="speaker" size={15} />
            <dt>Others</dt>
            <dd>{devices.systemAudio ?? "No audio output found"}</dd>
          </div>
        </dl>
      )}
      <button type="button" className="button button-primary first-recording-button" onClick={onRecord}>
        <span className="new-recording-dot" aria-hidden="true" />
        Start recording
      </button>
      <p className="first-recording-hint">
        or press <kbd>{RECORD_SHORTCUT_LABEL}</kbd> anywhere in Corvane
      </p>
    </div>
  );
}
