import { clamp } from "../format";

export function ProgressBar({ percent }: { percent: number }) {
  const value = clamp(Number.isFinite(percent) ? percent : 0, 0, 100);
  return (
    <div className="progress-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <div className="progress-bar-fill" style={{ width: `${value}%` }} />
    </div>
  );
}
