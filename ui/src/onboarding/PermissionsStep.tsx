import { api } from "../api";
import { type ReactNode, useLayoutEffect } from "react";
import { Icon } from "../components/Icon";
import { SoundCheck } from "./SoundCheck";
import type { OnboardingWizardState } from "./useOnboardingWizard";

function StatusLine({ checking, granted }: { checking: boolean; granted: boolean | undefined }) {
  if (checking) return <span className="status-line">Checking status...</span>;
  return granted ? (
    <span className="status-line status-good">Granted</span>
  ) : (
    <span className="status-line status-bad">Not granted</span>
  );
}

interface PermissionCardProps {
  icon: ReactNode;
  title: string;
  text: string;
  checking: boolean;
  granted: boolean | undefined;
  onOpenSettings: () => void;
}

function PermissionCard({ icon, title, text, checking, granted, onOpenSettings }: PermissionCardProps) {
  return (
    <div className="setup-card">
      <span className="setup-card-icon">{icon}</span>
      <div className="setup-card-body">
        <div className="setup-card-title">{title}</div>
        <div className="setup-card-text">{text}</div>
        <StatusLine checking={checking} granted={granted} />
      </div>
      <button type="button" className="button button-secondary" onClick={onOpenSettings}>
        Open Settings
      </button>
    </div>
  );
}

export function PermissionsStep({ wizard }: { wizard: OnboardingWizardState }) {
  const { checkPermissions, checkingPermissions: checking, permissions } = wizard;

  // The user grants access in another window; coming back re-checks. The
  // first check starts before the first paint, so no "Not granted" flashes
  // up before anything was checked.
  useLayoutEffect(() => {
    void checkPermissions();
    const onFocus = () => void checkPermissions();
    const onVisibility = () => {
      if (document.visibilityState === "visible") void checkPermissions();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [checkPermissions]);

  return (
    <section className="wizard-step">
      <h2 className="wizard-heading">Check audio access</h2>
      <p className="wizard-text">Corvane needs your microphone and your computer's audio output to capture meetings.</p>
      <PermissionCard
        icon={<Icon name="mic" size={18} />}
        title="Microphone"
        text="Required to capture your voice."
        checking={checking}
        granted={permissions?.microphone}
        onOpenSettings={() => wizard.openSettingsPane(api.openMicrophonePermissionSettings)}
      />
      <PermissionCard
        icon={<Icon name="speaker" size={18} />}
        title="System Audio"
        text="Required to capture other participants."
        checking={checking}
        granted={permissions?.system_audio}
        onOpenSettings={() => wizard.openSettingsPane(api.openAudioPermissionSettings)}
      />
      <div className="setup-card">
        <span className="setup-card-icon">
          <Icon name="refresh" size={18} />
        </span>
        <div className="setup-card-body">
          <div className="setup-card-title">Status refresh</div>
          <div className="setup-card-text">We automatically re-check when you return from the sound settings.</div>
        </div>
        <button
          type="button"
          className="button button-secondary"
          disabled={checking}
          onClick={() => void checkPermissions()}
        >
          {checking ? "Checking..." : "Refresh"}
        </button>
      </div>
      {permissions?.error && <p className="error-box">{permissions.error}</p>}
      <SoundCheck />
    </section>
  );
}
