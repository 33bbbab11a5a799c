import { Icon } from "../components/Icon";
import type { SetupMode } from "./rules";
import type { OnboardingWizardState } from "./useOnboardingWizard";

const CHOICES: { mode: SetupMode; title: string; text: string }[] = [
  {
    mode: "full_local",
    title: "Full Local (Recommended)",
    text: "Local transcription + local AI summaries with Ollama.",
  },
  {
    mode: "transcription_only",
    title: "Transcription Only",
    text: "Skip AI for now and keep only local transcription.",
  },
];

export function ModeStep({ wizard }: { wizard: OnboardingWizardState }) {
  return (
    <section className="wizard-step">
      <h2 className="wizard-heading">Choose your setup mode</h2>
      <p className="wizard-text">You can change this later in Settings.</p>
      <div className="choice-grid" role="radiogroup" aria-label="Setup mode">
        {CHOICES.map((choice) => {
          const chosen = wizard.mode === choice.mode;
          return (
            <button
              key={choice.mode}
              type="button"
              role="radio"
              aria-checked={chosen}
              className={`choice-card${chosen ? " chosen" : ""}`}
              onClick={() => wizard.setMode(choice.mode)}
            >
              <span className="choice-icon">
                {choice.mode === "full_local" ? (
                  <Icon name="sparkles" size={20} />
                ) : (
                  <Icon name="file-text" size={20} />
                )}
              </span>
              <span className="choice-title">{choice.title}</span>
              <span className="choice-text">{choice.text}</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
