import { useEffect } from "react";
import { ProgressBar } from "../components/ProgressBar";
import { ChoiceRow } from "./ChoiceRow";
import { WHISPER_DEFAULT_MODEL } from "../models/rules";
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
            <ChoiceRow
              key={model.key}
              chosen={chosen}
              title={model.label}
              recommended={model.key === WHISPER_DEFAULT_MODEL}
              disabled={wizard.downloadingKey !== null}
              onChoose={() => wizard.setSelectedWhisperKey(model.key)}
              meta={
                <>
                  <span>{model.size_label}</span>
                  {model.downloaded ? (
                    <span className="status-good">Already downloaded</span>
                  ) : (
                    <span>Will be downloaded in this step</span>
                  )}
                </>
              }
            />
          );
        })}
      </div>
      {wizard.downloadingKey !== null && (
        <div className="progress-card" aria-live="polite">
          <div className="progress-card-text">Downloading Whisper model... {wizard.whisperPercent}%</div>
          <ProgressBar percent={wizard.whisperPercent} label="Whisper model download progress" />
        </div>
      )}
    </section>
  );
}
