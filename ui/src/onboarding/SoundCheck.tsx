// The audio step's "say something" check: the core listens to the
// microphone and the system audio for a few seconds, and the two meters show
// what arrives. Nothing is recorded.
import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { Icon } from "../components/Icon";
import { LevelMeters } from "../recording/LevelMeters";
import { useRecordingDeviceNames } from "../recording/devices";
import { useAudioLevels } from "../recording/levels";

type Phase = { kind: "idle" } | { kind: "listening" } | { kind: "done"; error: string | null };

export function SoundCheck() {
  const devices = useRecordingDeviceNames();
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const listening = phase.kind === "listening";
  const levels = useAudioLevels(listening);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  async function check() {
    setPhase({ kind: "listening" });
    let error: string | null;
    try {
      const answer = await api.checkSound();
      error = answer.error;
    } catch (failure) {
      error = String(failure);
    }
    if (mounted.current) setPhase({ kind: "done", error });
  }

  return (
    <div className="setup-card setup-card-column sound-check">
      <div className="sound-check-head">
        <span className="setup-card-icon">
          <Icon name="mic" size={18} />
        </span>
        <div className="setup-card-body">
          <div className="setup-card-title">Sound check</div>
          <div className="setup-card-text">{soundCheckText(phase)}</div>
        </div>
        <button type="button" className="button button-secondary" disabled={listening} onClick={() => void check()}>
          {listening ? "Listening…" : phase.kind === "done" ? "Check again" : "Check sound"}
        </button>
      </div>
      <dl className="sound-check-devices">
        <dt>Microphone</dt>
        <dd>{devices?.microphone ?? "System default"}</dd>
        <dt>System audio</dt>
        <dd>{devices?.systemAudio ?? "System default"}</dd>
      </dl>
      <LevelMeters levels={levels} />
      {phase.kind === "done" && phase.error && <p className="error-box">{phase.error}</p>}
    </div>
  );
}

function soundCheckText(phase: Phase): string {
  if (phase.kind === "listening") return "Say something, or play a sound — the meters show what arrives.";
  if (phase.kind === "done" && !phase.error) return "Done. If a meter stayed still, choose another device in Settings.";
  return "Listen to both sides for a few seconds. Nothing is recorded.";
}
