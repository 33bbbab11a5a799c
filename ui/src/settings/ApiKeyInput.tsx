// A provider's API key: always masked, written as typed. The value only
// ever goes to the core, which files it in the system keyring; when that
// keyring cannot take it, the core's reason is shown here instead of the
// key silently going nowhere.
import { useId, useState } from "react";
import type { SettingsController } from "./useSettings";

interface ApiKeyInputProps {
  controller: SettingsController;
  settingKey: "openai_api_key" | "anthropic_api_key";
  label: string;
  placeholder: string;
}

export function ApiKeyInput({ controller, settingKey, label, placeholder }: ApiKeyInputProps) {
  const id = useId();
  const stored = controller.valueOrAssumed(settingKey);
  // What the user is typing stays on screen (masked) while writes and
  // reloads come and go behind it.
  const [draft, setDraft] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  function change(value: string) {
    setDraft(value);
    controller.update(settingKey, value).then(
      () => {
        setError(null);
        setDraft((current) => (current === value ? null : current));
      },
      (failure: unknown) => setError(String(failure)),
    );
  }

  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="text-input mono"
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        value={draft ?? stored}
        onChange={(event) => change(event.target.value)}
      />
      {error ? (
        <p className="error-box" role="alert">
          {error}
        </p>
      ) : (
        <span className="field-hint">Kept in your system keyring, never in the meeting database.</span>
      )}
    </div>
  );
}
