import { useId } from "react";

interface SwitchRowProps {
  label: string;
  hint: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function SwitchRow({ label, hint, checked, onChange }: SwitchRowProps) {
  const hintId = useId();
  return (
    <div className="settings-switch-row">
      <div className="field">
        <span className="field-label">{label}</span>
        <span className="field-hint" id={hintId}>
          {hint}
        </span>
      </div>
      <button
        type="button"
        role="switch"
        className="settings-switch"
        aria-checked={checked}
        aria-label={label}
        aria-describedby={hintId}
        onClick={() => onChange(!checked)}
      />
    </div>
  );
}
