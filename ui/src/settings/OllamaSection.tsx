import { Icon } from "../components/Icon";
import { ProgressBar } from "../components/ProgressBar";
import { ProgressRing } from "../components/ProgressRing";
import { ModelRowMain } from "./ModelRowMain";
import { OllamaSetupCard } from "./OllamaSetupCard";
import { EXAMPLE_CUSTOM_TAG, isModelInstalled, OLLAMA_MODELS, otherInstalledModels } from "../models/rules";
import type { AiProviderTabState } from "./useAiProviderTab";
import type { SettingsController } from "./useSettings";

interface OllamaSectionProps {
  controller: SettingsController;
  tab: AiProviderTabState;
}

export function OllamaSection({ controller, tab }: OllamaSectionProps) {
  const installed = tab.status?.models ?? [];
  const pulling = tab.pullingTag !== null;
  const choose = (model: string) => controller.update("ai_model", model).catch(() => undefined);
  const others = otherInstalledModels(installed);
  const customTrimmed = tab.customTag.trim();

  return (
    <>
      <div className="settings-card status-card">
        <span className={`status-dot ${tab.checking ? "dot-idle" : tab.available ? "dot-good" : "dot-bad"}`} />
        <span className="status-card-text">
          {tab.checking ? "Checking..." : tab.available ? "Ollama connected" : "Ollama not available"}
        </span>
        <button type="button" className="link-button" disabled={tab.checking} onClick={() => void tab.checkStatus()}>
          Refresh
        </button>
      </div>

      {tab.available ? (
        <>
          <h3 className="settings-heading">Ollama Models</h3>
          <ul className="model-rows">
            {OLLAMA_MODELS.map((entry) => {
              const isInstalled = isModelInstalled(installed, entry.tag);
              const active = isInstalled && entry.tag === tab.aiModel;
              return (
                <li
                  key={entry.tag}
                  className={`model-row${isInstalled ? " selectable" : ""}${active ? " active" : ""}`}
                  onClick={() => {
                    if (isInstalled) void choose(entry.tag);
                  }}
                >
                  <ModelRowMain selectable={isInstalled} active={active}>
                    <span className="model-row-title">
                      {entry.label}
                      {active && <span className="badge badge-accent">Active</span>}
                    </span>
                    <span className="model-row-meta">{entry.size}</span>
                  </ModelRowMain>
                  {tab.pullingTag === entry.tag ? (
                    <ProgressRing percent={tab.pullPercent} label={`Downloading ${entry.label}`} />
                  ) : isInstalled ? (
                    <span className="badge badge-good">Installed</span>
                  ) : (
                    <button
                      type="button"
                      className="icon-button"
                      title="Download model"
                      aria-label={`Download ${entry.label}`}
                      disabled={pulling || !tab.available}
                      onClick={(event) => {
                        event.stopPropagation();
                        void tab.pull(entry.tag);
                      }}
                    >
                      <Icon name="download" size={16} />
                    </button>
                  )}
                </li>
              );
            })}
          </ul>

          {others.length > 0 && (
            <>
              <h3 className="settings-heading">Other Installed Models</h3>
              <ul className="model-rows">
                {others.map((name) => (
                  <li
                    key={name}
                    className={`model-row selectable${name === tab.aiModel ? " active" : ""}`}
                    onClick={() => void choose(name)}
                  >
                    <div className="model-row-main">
                      <span className="model-row-title mono">
                        {name}
                        {name === tab.aiModel && <span className="badge badge-accent">Active</span>}
                      </span>
                    </div>
                  </li>
                ))}
              </ul>
            </>
          )}

          <div className="settings-card">
            <div className="settings-card-title-row">
              <span className="settings-card-title">Custom Model Tag</span>
              {isModelInstalled(installed, tab.customTag) && <span className="badge badge-good">Installed</span>}
            </div>
            <input
              className="text-input mono"
              type="text"
              aria-label="Custom model tag"
              placeholder={EXAMPLE_CUSTOM_TAG}
              spellCheck={false}
              autoComplete="off"
              value={tab.customTag}
              onChange={(event) => tab.setCustomTag(event.target.value)}
            />
            <div className="settings-card-buttons">
              <button
                type="button"
                className="button button-secondary"
                onClick={() => {
                  if (customTrimmed !== "") void choose(customTrimmed);
                }}
              >
                Set Active
              </button>
              <button
                type="button"
                className="button button-secondary"
                disabled={customTrimmed === "" || pulling || !tab.available}
                onClick={() => void tab.pull(tab.customTag)}
              >
                <Icon name="download" size={14} />
                Download
              </button>
            </div>
          </div>

          {pulling && (
            <div className="settings-card progress-card" aria-live="polite">
              <div className="progress-card-text">{`${tab.pullStatus || "Downloading model..."} (${tab.pullPercent}%)`}</div>
              <ProgressBar percent={tab.pullPercent} label="Model download progress" />
            </div>
          )}

          {tab.error && <p className="error-box">{tab.error}</p>}
        </>
      ) : (
        <>
          <OllamaSetupCard checking={tab.checking} onCheck={() => void tab.checkStatus()} />
          {tab.error && <p className="error-box">{tab.error}</p>}
        </>
      )}
    </>
  );
}
