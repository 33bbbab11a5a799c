import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";

interface EditableTitleProps {
  title: string;
  editing: boolean;
  onEditingChange: (editing: boolean) => void;
  // Stores the new title; false when the core refused it (the field stays open).
  onRename: (title: string) => Promise<boolean>;
}

// The detail header's title: a click (or the menu's Rename) turns it into a
// field; Enter or leaving the field saves, Escape gives up.
export function EditableTitle({ title, editing, onEditingChange, onRename }: EditableTitleProps) {
  const [draft, setDraft] = useState(title);
  const [saving, setSaving] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!editing) return;
    setDraft(title);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
  }, [editing, title]);

  async function save() {
    if (saving) return;
    const typed = draft.trim();
    if (typed === "" || typed === title) {
      onEditingChange(false);
      return;
    }
    setSaving(true);
    const stored = await onRename(typed);
    setSaving(false);
    if (stored) onEditingChange(false);
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onEditingChange(false);
    }
  }

  if (editing) {
    return (
      <input
        ref={field}
        className="detail-title-field"
        aria-label="Meeting title"
        value={draft}
        maxLength={200}
        disabled={saving}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => void save()}
      />
    );
  }
  return (
    <h1 className="detail-title">
      <button type="button" className="detail-title-button" title="Rename" onClick={() => onEditingChange(true)}>
        <span className="detail-title-text">{title}</span>
        <Icon name="pencil" size={14} className="detail-title-pencil" />
      </button>
    </h1>
  );
}
