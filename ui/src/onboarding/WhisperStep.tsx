import { useEffect } from "react";
import { ProgressBar } from "../components/ProgressBar";
import { DEFAULT_WHISPER_MODEL } from "./rules";
import type { OnboardingWizardState } from "./useOnboardingWizard";

export function WhisperStep({ wizard }: { wizard: OnboardingWizardState }) {
  const { loadWhisperModels, selectedWhisperKey } = wizard;

  useEffect(() => {
    void loadWhisperModels();
  }, [loadWhisperModels, selectedWhisperKey]);

  return (
    <section className="wizard-step">
      <h2 className="wizard-heading">Choose your Whisper model</h2>
      <p className="wizard-text">We recommend Base for the best speed and quality balance.</p>
      <div className="choice-list" role="radiogroup" aria-label="Whisper model">
        {wizard.whisperModels.map((model) => {
          const chosen = model.key === selectedWhisperKey;
          return (
            <button
              key={model.key}
              type="button"
              role="radio"
              aria-checked={chosen}
              className={`choice-row${chosen ? " chosen" : ""}`}
              disabled={wizard.downloadingKey !== null}
              onClick={() => wizard.setSelectedWhisperKey(model.key)}
            >
              <span className="radio-dot" aria-hidden="true" />
              <span className="choice-row-main">
                <span className="choice-row-title">
                  {model.label}
                  {model.key === DEFAULT_WHISPER_MODEL && <span className="badge badge-accent">Recommended</span>}
                </span>
                <span className="choice-row-meta">
                  <span>{model.size_label}</span>
                  {model.downloaded ? (
                    <span className="status-good">Already downloaded</span>
                  ) : (
                    <span>Will be downloaded in this step</span>
                  )}
                </span>
              </span>
            </button>
          );
        })}
      </div>
      {wizard.downloadingKey !== null && (
        <div className="progress-card" aria-live="polite">
          <div className="progress-card-text">Downloading Whisper model... {wizard.whisperPercent}%</div>
          <ProgressBar percent={wizard.whisperPercent} />
        </div>
      )}
    </section>
  );
}
