import { api } from "../api";
import "../styles/recording.css";

// The sound settings are where a missing microphone or output device is fixed.
function openSoundSettings(): void {
  api.openAudioPermissionSettings().catch((error: unknown) => {
    console.error("Failed to open the sound settings:", error);
  });
}

// Bottom right of the main window until the next start attempt clears it.
export function RecordingErrorNotice({ error }: { error: string }) {
  return (
    <div className="recording-error-notice" role="alert">
      <p className="recording-error-text">{error}</p>
      <button type="button" className="button button-secondary recording-error-button" onClick={openSoundSettings}>
        Open Sound Settings
      </button>
    </div>
  );
}

// What a running recording lost (a microphone unplugged, say), above the
// error notice's place; it goes when the recording ends.
export function RecordingWarningNotice({ warning }: { warning: string }) {
  return (
    <div className="recording-warning-notice" role="status">
      <p className="recording-warning-text">{warning}</p>
    </div>
  );
}
