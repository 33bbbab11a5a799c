import { clamp } from "../format";

interface ProgressBarProps {
  percent: number;
  // The accessible name: a bar without one is announced as nothing at all.
  label: string;
  className?: string;
}

export function ProgressBar({ percent, label, className }: ProgressBarProps) {
  const value = clamp(Number.isFinite(percent) ? percent : 0, 0, 100);
  return (
    <div
      className={className ? `progress-bar ${className}` : "progress-bar"}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
    >
      <div className="progress-bar-fill" style={{ width: `${value}%` }} />
    </div>
  );
}
