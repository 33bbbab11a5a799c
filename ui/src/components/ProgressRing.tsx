import { clamp } from "../format";

const STROKE = 2.5;

interface ProgressRingProps {
  percent: number;
  // The accessible name, as for ProgressBar.
  label: string;
  size?: number;
}

export function ProgressRing({ percent, label, size = 20 }: ProgressRingProps) {
  const value = clamp(Number.isFinite(percent) ? percent : 0, 0, 100);
  const radius = (size - STROKE) / 2;
  const circumference = 2 * Math.PI * radius;
  return (
    <svg
      className="progress-ring"
      width={size}
      height={size}
      viewBox={`0 0 ${size} ${size}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
    >
      <circle className="progress-ring-track" cx={size / 2} cy={size / 2} r={radius} strokeWidth={STROKE} fill="none" />
      <circle
        className="progress-ring-arc"
        cx={size / 2}
        cy={size / 2}
        r={radius}
        strokeWidth={STROKE}
        fill="none"
        strokeLinecap="round"
        strokeDasharray={circumference}
        strokeDashoffset={circumference * (1 - value / 100)}
        transform={`rotate(-90 ${size / 2} ${size / 2})`}
      />
    </svg>
  );
}
