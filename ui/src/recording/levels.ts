// The level meters: the core sends each side's loudness (RMS, 0 to 1) about
// ten times a second while it records; a meter shows it on a decibel scale,
// so that speech at a normal distance fills about half of it.
import { useEffect, useRef, useState } from "react";
import { useCoreEvents } from "../events";
import { clamp } from "../format";

export const LEVELS_EVENT = "audio-levels";

// The quietest level a meter shows; below it the meter is empty.
export const METER_FLOOR_DB = -60;
// Without a new reading for this long, the meters fall back to silence.
export const LEVELS_STALE_MS = 400;

export interface AudioLevels {
  mic: number;
  system: number;
}

export const SILENT: AudioLevels = { mic: 0, system: 0 };

// How full a meter is for a level: 0 at METER_FLOOR_DB and below, 1 at full scale.
export function meterFraction(level: number): number {
  if (!Number.isFinite(level) || level <= 0) return 0;
  const db = 20 * Math.log10(Math.min(level, 1));
  return clamp((db - METER_FLOOR_DB) / -METER_FLOOR_DB, 0, 1);
}

// A payload as the page may trust it: both sides numbers, each within 0 to 1.
export function levelsFrom(payload: unknown): AudioLevels | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { mic, system } = payload as { mic?: unknown; system?: unknown };
  if (typeof mic !== "number" || typeof system !== "number") return null;
  return { mic: clamp(mic, 0, 1) || 0, system: clamp(system, 0, 1) || 0 };
}

// The latest levels while `listening`; silence otherwise, and when the core
// has stopped sending them (a pause).
export function useAudioLevels(listening: boolean): AudioLevels {
  const [levels, setLevels] = useState<AudioLevels>(SILENT);
  const stale = useRef<ReturnType<typeof setTimeout> | null>(null);
  useCoreEvents(
    [LEVELS_EVENT],
    (event) => {
      const next = levelsFrom(event.payload);
      if (!next) return;
      setLevels(next);
      if (stale.current !== null) clearTimeout(stale.current);
      stale.current = setTimeout(() => setLevels(SILENT), LEVELS_STALE_MS);
    },
    listening,
  );
  useEffect(() => {
    if (listening) return undefined;
    setLevels(SILENT);
    return undefined;
  }, [listening]);
  useEffect(
    () => () => {
      if (stale.current !== null) clearTimeout(stale.current);
    },
    [],
  );
  return levels;
}
