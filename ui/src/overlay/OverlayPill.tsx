// The floating pill: the logo alone until the pointer comes near, then the
// recording controls slide out; while recording they stay out, and after a
// stop the pill says for a moment that the recording was saved. The window
// is widened before the pill grows and shrunk only after the pill has
// finished shrinking, so the pill never draws outside its window. A right
// click opens the panel with its menu.
import { type MouseEvent, useCallback, useEffect, useRef, useState } from "react";
import { startDragging } from "../bridge";
import { Icon } from "../components/Icon";
import { formatElapsed } from "../format";
import type { InputDevices } from "../recording/devices";
import { LevelMeters } from "../recording/LevelMeters";
import { RecordingControls } from "../recording/RecordingControls";
import { useAudioLevels } from "../recording/levels";
import { type RecordingController, isActive } from "../recording/useRecordingController";
import { COMPACT_DELAY_MS, movedBeyondThreshold, pillWidth } from "./rules";
import { compactOverlay, setOverlayPillWidth } from "./sizing";

interface OverlayPillProps {
  recording: RecordingController;
  inputs: InputDevices;
  // A recording stopped a moment ago: the pill says it was saved.
  saved?: boolean;
  onExpand: (withMenu?: boolean) => void;
}

// Presses on the controls are their own; only the rest of the pill moves the window.
const keepPress = (event: MouseEvent) => event.stopPropagation();

// Presses are followed as mouse events rather than pointer events: once the
// window manager has moved the window, the page never sees that press end,
// and the pointer events of the next press would come as a move of the old
// one. Every press still brings its own mousedown.

export function OverlayPill({ recording, inputs, saved = false, onExpand }: OverlayPillProps) {
  const { status, elapsedSeconds } = recording;
  const active = isActive(status);
  // Wide without the pointer: a recording under way, or just saved.
  const wide = active || saved;
  const levels = useAudioLevels(status === "recording");
  const [hovered, setHovered] = useState(false);
  const compactTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Stops following the logo press under way, if any.
  const press = useRef<(() => void) | null>(null);
  const widenedFor = useRef<boolean | null>(null);

  const cancelCompact = useCallback(() => {
    if (compactTimer.current !== null) clearTimeout(compactTimer.current);
    compactTimer.current = null;
  }, []);

  const endPress = () => {
    press.current?.();
    press.current = null;
  };

  useEffect(() => {
    compactOverlay();
    return () => {
      cancelCompact();
      endPress();
    };
  }, [cancelCompact]);

  const compactLater = useCallback(() => {
    cancelCompact();
    compactTimer.current = setTimeout(() => {
      compactTimer.current = null;
      compactOverlay();
    }, COMPACT_DELAY_MS);
  }, [cancelCompact]);

  // A recording that starts or ends (or a saved notice that ends) changes
  // the pill's width; the window follows.
  useEffect(() => {
    const wanted = hovered || wide ? wide : null;
    if (wanted === widenedFor.current) return;
    widenedFor.current = wanted;
    if (wanted === null) {
      compactLater();
    } else {
      cancelCompact();
      setOverlayPillWidth(wanted);
    }
  }, [hovered, wide, cancelCompact, compactLater]);

  const onEnter = () => {
    cancelCompact();
    widenedFor.current = wide;
    setOverlayPillWidth(wide);
    setHovered(true);
  };

  const onLeave = () => {
    setHovered(false);
    if (wide) return;
    widenedFor.current = null;
    compactLater();
  };

  const onMenu = (event: MouseEvent) => {
    event.preventDefault();
    endPress();
    onExpand(true);
  };

  const onRowPress = (event: MouseEvent) => {
    if (event.button === 0) startDragging();
  };

  // A press on the logo is followed on the whole page, so a quick move that
  // leaves the logo still counts: past the threshold it moves the window
  // (and the press is over for the page), released before it opens the panel.
  const onLogoDown = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    if (event.button !== 0) return;
    endPress();
    const start = { x: event.clientX, y: event.clientY };
    const onMove = (move: globalThis.MouseEvent) => {
      if ((move.buttons & 1) === 0) return;
      if (movedBeyondThreshold(start, { x: move.clientX, y: move.clientY })) {
        endPress();
        startDragging();
      }
    };
    const onUp = (up: globalThis.MouseEvent) => {
      if (up.button !== 0) return;
      endPress();
      onExpand();
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    press.current = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  };

  return (
    <div
      className={`overlay-pill${hovered ? " hovered" : ""}${active ? " active" : ""}${saved ? " saved" : ""}`}
      style={{ width: pillWidth(hovered, active, saved) }}
      onPointerEnter={onEnter}
      onPointerLeave={onLeave}
      onMouseDown={onRowPress}
      onContextMenu={onMenu}
    >
      <button
        type="button"
        className="pill-logo"
        title="Open Corvane controls"
        aria-label="Open Corvane controls"
        onMouseDown={onLogoDown}
        onDragStart={(event) => event.preventDefault()}
      >
        <img src="/logo.png" alt="" width={29} height={29} draggable={false} />
        {/* Folded away, the pill still says that it is listening. */}
        {active && <span className={`pill-badge${status === "paused" ? " paused" : ""}`} />}
      </button>
      {/* Folded away, the controls are out of reach of the keyboard as well as out of sight. */}
      <div className="pill-controls" inert={!hovered && !wide}>
        {saved && !active ? (
          <span className="pill-saved" role="status">
            Saved – transcribing…
          </span>
        ) : active ? (
          <>
            <span className={`pill-dot${status === "paused" ? " paused" : ""}`} />
            <span className="pill-timer">{formatElapsed(elapsedSeconds)}</span>
            <LevelMeters levels={levels} variant="ticks" />
            <RecordingControls
              look="pill"
              status={status}
              onMouseDown={keepPress}
              onPause={() => void recording.pause()}
              onResume={() => void recording.resume()}
              onStop={() => void recording.stop()}
            />
          </>
        ) : (
          <>
            <span className="pill-mic" title={inputs.devices.length > 0 ? "Microphone" : undefined}>
              <Icon name="mic" size={16} />
              {inputs.devices.length > 0 && (
                <select
                  className="pill-device-select"
                  aria-label="Microphone"
                  value={inputs.selectedId ?? ""}
                  onMouseDown={keepPress}
                  onChange={(event) => inputs.select(event.target.value || null)}
                >
                  {inputs.selectedId === null && <option value="">Default microphone</option>}
                  {inputs.devices.map((device) => (
                    <option key={device.id} value={device.id}>
                      {device.name}
                    </option>
                  ))}
                </select>
              )}
            </span>
            <button
              type="button"
              className="pill-record"
              title="Record"
              aria-label="Record"
              disabled={status === "stopping"}
              onMouseDown={keepPress}
              onClick={() => void recording.start(inputs.selectedId)}
            >
              <Icon name="record-solid" size={9} />
            </button>
          </>
        )}
      </div>
    </div>
  );
}
