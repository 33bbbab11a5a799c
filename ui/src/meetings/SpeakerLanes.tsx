import { type MouseEvent, useMemo } from "react";
import type { SpeakerRun } from "../api";
import { type LaneSide, laneBars, playedPercent, trackFraction } from "./rules";

interface SpeakerLanesProps {
  runs: readonly SpeakerRun[];
  durationSeconds: number;
  currentSeconds: number;
  onSeek: (fraction: number) => void;
}

const SIDES: readonly LaneSide[] = ["You", "Other"];

// Two thin lanes under the player: when the local user and the far end
// spoke, with the play position across both. A click on a lane seeks there.
export function SpeakerLanes({ runs, durationSeconds, currentSeconds, onSeek }: SpeakerLanesProps) {
  const bars = useMemo(
    () => SIDES.map((side) => ({ side, bars: laneBars(runs, side, durationSeconds) })),
    [runs, durationSeconds],
  );

  function onLaneClick(event: MouseEvent<HTMLDivElement>) {
    const rect = event.currentTarget.getBoundingClientRect();
    onSeek(trackFraction(event.clientX, rect.left, rect.width));
  }

  const position = playedPercent(currentSeconds, durationSeconds);
  return (
    <div className="speaker-lanes" aria-label="Who spoke when">
      {bars.map(({ side, bars: sideBars }) => (
        <div key={side} className="speaker-lane-row">
          <span className="speaker-lane-name">{side}</span>
          <div
            className="speaker-lane"
            data-speaker={side}
            title={`${side}: click to play from here`}
            onClick={onLaneClick}
          >
            {sideBars.map((bar) => (
              <span
                key={bar.left}
                className="speaker-lane-bar"
                style={{ left: `${bar.left}%`, width: `${bar.width}%` }}
              />
            ))}
            <span className="speaker-lane-position" style={{ left: `${position}%` }} />
          </div>
        </div>
      ))}
    </div>
  );
}
