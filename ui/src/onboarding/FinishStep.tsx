import { Icon } from "../components/Icon";
import { wizardPlatformText } from "./platformText";
import type { OnboardingWizardState } from "./useOnboardingWizard";

export function FinishStep({ wizard }: { wizard: OnboardingWizardState }) {
  const hints = wizardPlatformText().overlayHints;
  const lines: [string, string][] = [
    ["Setup mode: ", wizard.aiChosen ? "Full Local" : "Transcription Only"],
    ["Whisper model: ", wizard.selectedWhisperKey],
    ["AI summaries: ", wizard.aiChosen ? "Enabled" : "Disabled"],
  ];
  if (wizard.aiChosen) lines.push(["AI model: ", wizard.aiModel]);

  return (
    <section className="wizard-step">
      <div className="finish-hero">
        <span className="finish-check">
          <Icon name="check-circle" size={26} />
        </span>
        <div>
          <h2 className="wizard-heading">You are ready</h2>
          <p className="wizard-text">Corvane is configured and ready to record your meetings.</p>
        </div>
      </div>
      <ul className="summary-lines">
        {lines.map(([label, value]) => (
          <li key={label}>
            <span className="summary-label">{label}</span>
            <span className="summary-value">{value}</span>
          </li>
        ))}
      </ul>
      <div className="setup-card setup-card-column">
        <div className="setup-card-title">Use Corvane with only the overlay</div>
        <div className="setup-card-text">
          You can keep the app out of the way and control recording from the floating overlay.
        </div>
        <ol className="hint-list">
          {hints.map((hint) => (
            <li key={hint}>{hint}</li>
          ))}
        </ol>
      </div>
    </section>
  );
}
