import { Icon } from "../components/Icon";
import type { OnboardingWizardState } from "./useOnboardingWizard";

const OVERLAY_HINTS = [
  "Minimize the main window and the overlay appears.",
  "Close the main window to hide it and keep overlay-only mode.",
  "Launch Corvane again anytime to bring the main window back.",
];

export function FinishStep({ wizard }: { wizard: OnboardingWizardState }) {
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
          {OVERLAY_HINTS.map((hint) => (
            <li key={hint}>{hint}</li>
          ))}
        </ol>
      </div>
    </section>
  );
}
