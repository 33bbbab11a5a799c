import { AI_DEFAULT_MODELS, type SettingKey } from "../api";
import { Icon } from "../components/Icon";
import { ApiKeyInput } from "./ApiKeyInput";
import { ConnectionTest } from "./ConnectionTest";
import { OllamaSection } from "./OllamaSection";
import { SelectField } from "./SelectField";
import { ANTHROPIC_MODELS, OPENAI_MODELS, PROVIDER_CHOICES, providerPrivacyText } from "./rules";
import type { AiProviderTabState } from "./useAiProviderTab";
import type { SettingsController } from "./useSettings";

function ModelSelect({
  controller,
  choices,
  fallback,
}: {
  controller: SettingsController;
  choices: readonly { value: string; label: string }[];
  fallback: string;
}) {
  const stored = controller.valueOrAssumed("ai_model");
  const shown = stored === "" ? fallback : stored;
  // A model of another provider is still stored after switching; a blank
  // entry stands for it, so every listed model can be picked with one change.
  const listed = choices.some((choice) => choice.value === shown);
  return (
    <SelectField
      label="Model"
      value={listed ? shown : ""}
      onChange={(value) => void controller.update("ai_model", value).catch(() => undefined)}
    >
      {!listed && (
        <option value="" disabled>
          Choose a model
        </option>
      )}
      {choices.map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </SelectField>
  );
}

export function AiProviderTab({ controller, tab }: { controller: SettingsController; tab: AiProviderTabState }) {
  const write = (key: SettingKey, value: string) => controller.update(key, value).catch(() => undefined);

  return (
    <div className="settings-section">
      <div className="settings-card ai-toggle-card">
        <div>
          <div className="settings-card-title">AI summaries</div>
          <p className="settings-card-text">
            {tab.enabled
              ? "Enabled. Summaries are generated after transcription."
              : "Disabled. Corvane will keep transcript-only mode."}
          </p>
        </div>
        <button
          type="button"
          className={`button ${tab.enabled ? "button-secondary" : "button-primary"}`}
          onClick={() => void write("ai_enabled", tab.enabled ? "0" : "1")}
        >
          {tab.enabled ? "Disable" : "Enable"}
        </button>
      </div>

      {!tab.enabled && <p className="settings-note">AI provider options are hidden while summaries are disabled.</p>}

      <div className={`provider-options${tab.enabled ? "" : " disabled"}`} inert={!tab.enabled}>
        <SelectField label="Provider" value={tab.provider} onChange={(value) => void write("ai_provider", value)}>
          {PROVIDER_CHOICES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </SelectField>
        <p className="provider-privacy" role="note">
          <Icon name={tab.provider === "ollama" ? "check-circle" : "alert-circle"} size={14} />
          <span>{providerPrivacyText(tab.provider)}</span>
        </p>
        <ConnectionTest provider={tab.provider} />

        {tab.provider === "openai" && (
          <>
            <ModelSelect controller={controller} choices={OPENAI_MODELS} fallback={AI_DEFAULT_MODELS.openai} />
            <ApiKeyInput
              controller={controller}
              settingKey="openai_api_key"
              label="OpenAI API Key"
              placeholder="sk-..."
            />
          </>
        )}
        {tab.provider === "anthropic" && (
          <>
            <ModelSelect controller={controller} choices={ANTHROPIC_MODELS} fallback={AI_DEFAULT_MODELS.anthropic} />
            <ApiKeyInput
              controller={controller}
              settingKey="anthropic_api_key"
              label="Anthropic API Key"
              placeholder="sk-ant-..."
            />
          </>
        )}
        {tab.provider === "ollama" && <OllamaSection controller={controller} tab={tab} />}
      </div>
    </div>
  );
}
