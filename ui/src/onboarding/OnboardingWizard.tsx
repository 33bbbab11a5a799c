// The first-run set-up, shown by MainApp over everything until it finishes.
// It cannot be dismissed: the app needs a Whisper model to be useful, and
// quitting half-way simply shows it again at the next start.
import { useRef } from "react";
import { ProgressBar } from "../components/ProgressBar";
import { useFocusTrap } from "../components/useFocusTrap";
import { FinishStep } from "./FinishStep";
import { ModeStep } from "./ModeStep";
import { OllamaStep } from "./OllamaStep";
import { PermissionsStep } from "./PermissionsStep";
import { WhisperStep } from "./WhisperStep";
import { type OnboardingWizardState, useOnboardingWizard } from "./useOnboardingWizard";

function StepBody({ wizard }: { wizard: OnboardingWizardState }) {
  switch (wizard.step) {
    case "mode":
      return <ModeStep wizard={wizard} />;
    case "permissions":
      return <PermissionsStep wizard={wizard} />;
    case "whisper":
      return <WhisperStep wizard={wizard} />;
    case "ollama":
      return <OllamaStep wizard={wizard} />;
    case "finish":
      return <FinishStep wizard={wizard} />;
  }
}

function StepButtons({ wizard }: { wizard: OnboardingWizardState }) {
  switch (wizard.step) {
    case "mode":
      return (
        <button type="button" className="button button-primary" onClick={wizard.chooseModeAndContinue}>
          Continue
        </button>
      );
    case "permissions": {
      const granted = wizard.permissions?.microphone === true && wizard.permissions.system_audio === true;
      return (
        <>
          <button type="button" className="button button-secondary" onClick={wizard.forward}>
            Continue Anyway
          </button>
          <button type="button" className="button button-primary" disabled={!granted} onClick={wizard.forward}>
            Continue
          </button>
        </>
      );
    }
    case "whisper":
      return (
        <button
          type="button"
          className="button button-primary"
          disabled={wizard.downloadingKey !== null || wizard.whisperModels.length === 0}
          onClick={() => void wizard.saveWhisperAndContinue()}
        >
          {wizard.selectedWhisper?.downloaded ? "Save & Continue" : "Download & Continue"}
        </button>
      );
    case "ollama":
      return (
        <>
          <button type="button" className="button button-secondary" onClick={wizard.skipAi}>
            Skip AI for now
          </button>
          <button
            type="button"
            className="button button-primary"
            disabled={!wizard.modelInstalled}
            onClick={wizard.continueWithAi}
          >
            Continue with AI
          </button>
        </>
      );
    case "finish":
      return (
        <button
          type="button"
          className="button button-primary"
          disabled={wizard.finishing}
          onClick={() => void wizard.finish()}
        >
          Start Using Corvane
        </button>
      );
  }
}

export function OnboardingWizard({ onComplete }: { onComplete: () => void }) {
  const wizard = useOnboardingWizard(onComplete);
  const frame = useRef<HTMLDivElement>(null);
  useFocusTrap(frame);
  const count = wizard.steps.length;
  const position = wizard.stepIndex + 1;

  return (
    <div className="modal-layer onboarding-layer">
      <div
        ref={frame}
        className="wizard"
        role="dialog"
        aria-modal="true"
        aria-labelledby="wizard-title"
        data-step={wizard.step}
      >
        <header className="wizard-header">
          <div className="wizard-eyebrow">Welcome to Corvane</div>
          <div className="wizard-title-row">
            <h1 id="wizard-title" className="wizard-title">
              Set up your workspace
            </h1>
            <span className="wizard-count">{`Step ${position} of ${count}`}</span>
          </div>
          <ProgressBar percent={(position / count) * 100} label="Setup progress" />
        </header>
        <div className="wizard-body">
          <StepBody wizard={wizard} />
          {wizard.error && <p className="error-box wizard-error">{wizard.error}</p>}
        </div>
        <footer className="wizard-footer">
          <button
            type="button"
            className="button button-secondary"
            disabled={wizard.stepIndex === 0}
            onClick={wizard.back}
          >
            Back
          </button>
          <div className="wizard-footer-buttons">
            <StepButtons wizard={wizard} />
          </div>
        </footer>
      </div>
    </div>
  );
}
