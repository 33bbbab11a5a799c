import { useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";

// The first-run screen until the full setup wizard takes its place: one
// step that marks set-up as done.
export function WelcomePlaceholder({ onFinish }: { onFinish: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  async function finish() {
    setSaving(true);
    setError(null);
    try {
      if (isDesktopShell()) await invokeCommand("set_setting", { key: "onboarding_completed", value: "1" });
      onFinish();
    } catch (failure) {
      setError(String(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="modal-layer onboarding-layer">
      <div className="onboarding-card" role="dialog" aria-modal="true" aria-labelledby="welcome-title">
        <img className="onboarding-logo" src="/logo.png" alt="" width={56} height={56} />
        <h1 id="welcome-title">Welcome to Corvane</h1>
        <p className="onboarding-text">
          Record your meetings, transcribe them on this computer and keep everything private.
        </p>
        {error && <p className="error-box">{error}</p>}
        <button type="button" className="button button-primary button-large" disabled={saving} onClick={finish}>
          Start Using Corvane
        </button>
      </div>
    </div>
  );
}
