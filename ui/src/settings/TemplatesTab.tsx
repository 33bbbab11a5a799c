// Summary templates: the default one, the built-in ones (shown or hidden,
// never changed) and the user's own (added, edited, deleted).
import { type FormEvent, useState } from "react";
import { useSummaryTemplates } from "../meetings/useSummaryTemplates";
import { api, type SummaryTemplate } from "../api";
import { SelectField } from "./SelectField";
import type { SettingsController } from "./useSettings";

const DEFAULT_SETTING = "summary_template_id" as const;
const GENERAL_ID = 1;

interface Draft {
  id: number | null;
  name: string;
  instructions: string;
}

export function TemplatesTab({ controller }: { controller: SettingsController }) {
  const { templates, error: listError, load } = useSummaryTemplates();
  const [draft, setDraft] = useState<Draft | null>(null);
  const [error, setError] = useState<string | null>(null);
  const stored = Number(controller.value(DEFAULT_SETTING) ?? GENERAL_ID);
  const shown = templates.filter((entry) => !entry.hidden);
  const defaultId = shown.some((entry) => entry.id === stored) ? stored : GENERAL_ID;

  async function change(command: () => Promise<unknown>) {
    try {
      await command();
      setError(null);
      await load();
      return true;
    } catch (failure) {
      setError(String(failure));
      return false;
    }
  }

  const setHidden = (entry: SummaryTemplate, hidden: boolean) =>
    void change(() => api.saveSummaryTemplate({ ...entry, hidden }));

  async function save(event: FormEvent) {
    event.preventDefault();
    if (!draft) return;
    const { id, name, instructions } = draft;
    const template = id === null ? { name, instructions } : { id, name, instructions };
    if (await change(() => api.saveSummaryTemplate(template))) setDraft(null);
  }

  return (
    <div className="settings-section">
      <h3 className="settings-heading">Default</h3>
      <SelectField
        label="Summarise new meetings with"
        value={String(defaultId)}
        onChange={(value) => void controller.update(DEFAULT_SETTING, value).catch(() => undefined)}
        hint="Every template keeps the same summary layout; it changes what the summary looks for."
      >
        {shown.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.name}
          </option>
        ))}
      </SelectField>
      <div className="settings-card-title-row">
        <h3 className="settings-heading">Templates</h3>
        {!draft && (
          <button
            type="button"
            className="button button-secondary"
            onClick={() => setDraft({ id: null, name: "", instructions: "" })}
          >
            New template
          </button>
        )}
      </div>
      {draft && (
        <TemplateForm
          draft={draft}
          onChange={setDraft}
          onSave={(event) => void save(event)}
          onCancel={() => setDraft(null)}
        />
      )}
      {(error ?? listError) && <p className="error-box">{error ?? listError}</p>}
      <ul className="template-rows" aria-label="Summary templates">
        {templates.map((entry) => (
          <li key={entry.id} className={`template-row${entry.hidden ? " hidden-template" : ""}`}>
            <div className="template-row-main">
              <span className="template-row-title">
                {entry.name}
                {entry.builtin && <span className="badge">Built-in</span>}
                {entry.hidden && <span className="badge">Hidden</span>}
              </span>
              <span className="template-row-text">{entry.instructions}</span>
            </div>
            <div className="template-row-buttons">
              {entry.builtin ? (
                entry.id !== GENERAL_ID && (
                  <button
                    type="button"
                    className="button button-secondary"
                    onClick={() => setHidden(entry, !entry.hidden)}
                  >
                    {entry.hidden ? "Show" : "Hide"}
                  </button>
                )
              ) : (
                <>
                  <button type="button" className="button button-secondary" onClick={() => setDraft({ ...entry })}>
                    Edit
                  </button>
                  <button
                    type="button"
                    className="button button-secondary"
                    aria-label={`Delete ${entry.name}`}
                    onClick={() => void change(() => api.deleteSummaryTemplate(entry.id))}
                  >
                    Delete
                  </button>
                </>
              )}
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}

interface TemplateFormProps {
  draft: Draft;
  onChange: (draft: Draft) => void;
  onSave: (event: FormEvent) => void;
  onCancel: () => void;
}

function TemplateForm({ draft, onChange, onSave, onCancel }: TemplateFormProps) {
  return (
    <form className="settings-card template-form" onSubmit={onSave} aria-label="Template">
      <label className="field">
        <span className="field-label">Name</span>
        <input
          className="text-input"
          value={draft.name}
          maxLength={80}
          placeholder="Sprint retro"
          onChange={(event) => onChange({ ...draft, name: event.target.value })}
        />
      </label>
      <label className="field">
        <span className="field-label">Instructions</span>
        <textarea
          className="text-input template-instructions"
          value={draft.instructions}
          maxLength={4000}
          rows={5}
          placeholder="What should the summary look for? e.g. what went well, what did not, and what we change next sprint."
          onChange={(event) => onChange({ ...draft, instructions: event.target.value })}
        />
      </label>
      <div className="settings-card-buttons">
        <button
          type="submit"
          className="button button-primary"
          disabled={!draft.name.trim() || !draft.instructions.trim()}
        >
          Save template
        </button>
        <button type="button" className="button button-secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
