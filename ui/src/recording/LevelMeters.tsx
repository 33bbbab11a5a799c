import { type AudioLevels, meterFraction } from "./levels";
import "../styles/recording.css";

interface LevelMetersProps {
  levels: AudioLevels;
  // "bars": two short horizontal bars with their labels (sidebar, panel,
  // setup); "ticks": two thin upright bars for the pill.
  variant?: "bars" | "ticks";
}

const SIDES = [
  { key: "mic", label: "You" },
  { key: "system", label: "Others" },
] as const;

export function LevelMeters({ levels, variant = "bars" }: LevelMetersProps) {
  return (
    <div className={`level-meters level-meters-${variant}`}>
      {SIDES.map((side) => {
        const fraction = meterFraction(levels[side.key]);
        return (
          <div
            key={side.key}
            className="level-meter"
            role="meter"
            aria-label={side.label}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(fraction * 100)}
            title={side.label}
          >
            {variant === "bars" && <span className="level-meter-label">{side.label}</span>}
            <span className="level-meter-track">
              <span
                className="level-meter-fill"
                style={{ [variant === "bars" ? "width" : "height"]: `${fraction * 100}%` }}
              />
            </span>
          </div>
        );
      })}
    </div>
  );
}
