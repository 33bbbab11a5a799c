import { Icon } from "../components/Icon";
import { useEffect } from "react";
import { ProgressBar } from "../components/ProgressBar";
import { ChoiceRow } from "./ChoiceRow";
import { EXAMPLE_CUSTOM_TAG, OLLAMA_MODELS, RECOMMENDED_OLLAMA_MODEL } from "../models/rules";
import type { OnboardingWizardState } from "./useOnboardingWizard";

function statusText(wizard: OnboardingWizardState): string {
  if (wizard.checkingOllama) return "Checking...";
  if (wizard.ollama?.available) return `Connected (${wizard.ollama.models.length} models found)`;
  return "Not running or not installed";
}

export function OllamaStep({ wizard }: { wizard: OnboardingWizardState }) {
  const { checkOllama } = wizard;
  useEffect(() => {
    void checkOllama();
  }, [checkOllama]);

  const available = wizard.ollama?.available === true;
  const catalogueEntry = wizard.useCustomTag
    ? undefined
    : OLLAMA_MODELS.find((entry) => entry.tag === wizard.catalogueTag);
  const showProgress = wizard.pulling || wizard.pullPercent > 0;

  return (
    <section className="wizard-step">
      <h2 className="wizard-heading">Set up local AI (Ollama)</h2>
      <p className="wizard-text">Install Ollama, then download model {wizard.aiModel}.</p>

      <div className="setup-card">
        <span className={`status-dot ${available ? "dot-good" : wizard.checkingOllama ? "dot-idle" : "dot-bad"}`} />
        <div className="setup-card-body">
          <div className="setup-card-title">Ollama status</div>
          <div className="setup-card-text">{statusText(wizard)}</div>
        </div>
        <div className="setup-card-actions">
          <button
            type="button"
            className="button button-secondary"
            disabled={wizard.checkingOllama}
            onClick={() => void checkOllama()}
          >
            Refresh
          </button>
          <button
            type="button"
            className="button button-secondary"
            disabled={wizard.installingOllama}
            onClick={() => void wizard.installOllama()}
          >
            {wizard.installingOllama ? "Installing..." : "Install Ollama"}
          </button>
          <button type="button" className="button button-secondary" onClick={() => void wizard.startOllama()}>
            Start Ollama
          </button>
        </div>
      </div>
      {wizard.installMessage && <p className="install-message">{wizard.installMessage}</p>}

      <div className="model-card">
        <div className="model-card-head">
          <div>
            <div className="setup-card-title">Choose model (light to heavy)</div>
            <div className="setup-card-text">
              Selected: <span className="mono">{wizard.aiModel || "none"}</span>
              {catalogueEntry && (
                <span className="model-card-facts">{`${catalogueEntry.size} • ${catalogueEntry.quality}`}</span>
              )}
            </div>
          </div>
          {wizard.modelInstalled ? (
            <span className="badge badge-good">Installed</span>
          ) : (
            <button
              type="button"
              className="button button-primary"
              disabled={!available || wizard.pulling || wizard.aiModel === ""}
              onClick={() => void wizard.pullModel()}
            >
              <Icon name="download" size={15} />
              {wizard.pulling ? "Downloading..." : "Download model"}
            </button>
          )}
        </div>

        {showProgress && (
          <div className="progress-card" aria-live="polite">
            <div className="progress-card-text">{`${wizard.pullStatus} (${wizard.pullPercent}%)`}</div>
            <ProgressBar percent={wizard.pullPercent} label="Model download progress" />
          </div>
        )}

        <div className="choice-list" role="radiogroup" aria-label="Ollama model">
          {OLLAMA_MODELS.map((entry) => {
            const chosen = !wizard.useCustomTag && entry.tag === wizard.catalogueTag;
            return (
              <ChoiceRow
                key={entry.tag}
                chosen={chosen}
                title={entry.label}
                recommended={entry.tag === RECOMMENDED_OLLAMA_MODEL}
                onChoose={() => wizard.chooseCatalogueTag(entry.tag)}
                meta={<span className="mono">{`${entry.tag} • ${entry.quality}`}</span>}
                aside={entry.size}
              />
            );
          })}
        </div>

        <label className="check-row">
          <input
            type="checkbox"
            checked={wizard.useCustomTag}
            onChange={(event) => wizard.setUseCustomTag(event.target.checked)}
          />
          Use custom model tag (for example: qwen3.5:4b)
        </label>
        {wizard.useCustomTag && (
          <input
            className="text-input mono"
            type="text"
            aria-label="Custom model tag"
            placeholder={EXAMPLE_CUSTOM_TAG}
            spellCheck={false}
            autoComplete="off"
            value={wizard.customTag}
            onChange={(event) => wizard.setCustomTag(event.target.value)}
          />
        )}
      </div>
    </section>
  );
}
