import type { ReactNode } from "react";

interface ChoiceRowProps {
  chosen: boolean;
  title: ReactNode;
  recommended: boolean;
  meta: ReactNode;
  aside?: ReactNode;
  disabled?: boolean;
  onChoose: () => void;
}

// One option of a model list in the wizard: a radio row with its title, a
// "Recommended" badge where it applies, and a line of details.
export function ChoiceRow({ chosen, title, recommended, meta, aside, disabled = false, onChoose }: ChoiceRowProps) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      className={`choice-row${chosen ? " chosen" : ""}`}
      disabled={disabled}
      onClick={onChoose}
    >
      <span className="radio-dot" aria-hidden="true" />
      <span className="choice-row-main">
        <span className="choice-row-title">
          {title}
          {recommended && <span className="badge badge-accent">Recommended</span>}
        </span>
        <span className="choice-row-meta">{meta}</span>
      </span>
      {aside !== undefined && <span className="choice-row-size">{aside}</span>}
    </button>
  );
}
