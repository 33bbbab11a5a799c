// A provider's API key, write-only: the core tells the page only that a key
// is set (and its last four characters), and files what is typed in the
// system keyring. A key is saved when the field loses focus, on Enter or on
// Save, never halfway through typing; saves of one key run one after the
// other, so an older key can never land after a newer one. When the keyring
// cannot take it, the core's reason is shown here instead of the key
// silently going nowhere.
import { useId, useRef, useState } from "react";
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
  const [draft, setDraft] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const saves = useRef<Promise<void>>(Promise.resolve());

  function save() {
    if (draft === null) return;
    const value = draft;
    const saved = saves.current.then(() => controller.update(settingKey, value));
    saves.current = saved.catch(() => undefined);
    saved.then(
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
      <div className="api-key-row">
        <input
          id={id}
          className="text-input mono"
          type="password"
          autoComplete="off"
          spellCheck={false}
          placeholder={stored ? `Key set (${stored})` : placeholder}
          value={draft ?? ""}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={save}
          onKeyDown={(event) => {
            if (event.key === "Enter") save();
          }}
        />
        <button type="button" className="button button-secondary" disabled={draft === null} onClick={save}>
          Save
        </button>
      </div>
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
