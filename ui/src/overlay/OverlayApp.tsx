// The overlay window's page: the floating pill, or the small panel it
// opens into. It records like the main window and follows it through the
// core's events. The core transcribes a recording stopped here by itself.
import { useCallback, useEffect, useRef, useState } from "react";
import type { DetectedMeeting } from "../api";
import { COMPOSITED_CHANGED_EVENT, isComposited } from "../bridge";
import { useCoreEvents } from "../events";
import { useInputDevices } from "../recording/devices";
import { liveViewFor, useLiveTranscripts } from "../recording/liveTranscript";
import { useRecordingController } from "../recording/useRecordingController";
import { OverlayPanel } from "./OverlayPanel";
import { OverlayPill } from "./OverlayPill";
import { SAVED_NOTICE_MS } from "./rules";
import { collapseOverlay, expandOverlay } from "./sizing";

// Without a compositing manager the window cannot be see-through: the page
// then fills the whole window instead of leaving black corners around a
// rounded shape.
function useOpaqueWhenNotComposited(): void {
  useEffect(() => {
    const apply = () => document.documentElement.classList.toggle("overlay-opaque", !isComposited());
    apply();
    window.addEventListener(COMPOSITED_CHANGED_EVENT, apply);
    return () => window.removeEventListener(COMPOSITED_CHANGED_EVENT, apply);
  }, []);
}

export function OverlayApp() {
  useOpaqueWhenNotComposited();
  const [expanded, setExpanded] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [detected, setDetected] = useState<readonly DetectedMeeting[]>([]);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A stop made here: the pill says for a moment that the recording was saved.
  const recording = useRecordingController(() => {
    if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    setSaved(true);
    savedTimer.current = setTimeout(() => {
      savedTimer.current = null;
      setSaved(false);
    }, SAVED_NOTICE_MS);
  });
  useEffect(
    () => () => {
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    },
    [],
  );
  // One microphone choice for the whole overlay: the pill and the panel
  // come and go as it folds and opens, and the choice must outlive both.
  const inputs = useInputDevices();
  const transcripts = useLiveTranscripts();
  const live = recording.meetingId === null ? null : liveViewFor(recording.meetingId, recording, transcripts);
  const closeMenu = useCallback(() => setMenuOpen(false), []);

  useCoreEvents(["meeting-detection-changed"], (event) => {
    const meetings = event.payload?.meetings;
    setDetected(Array.isArray(meetings) ? meetings : []);
  });

  const expand = (withMenu = false) => {
    setMenuOpen(withMenu);
    setExpanded(true);
    expandOverlay();
  };
  const collapse = () => {
    setMenuOpen(false);
    setExpanded(false);
    collapseOverlay();
  };

  return (
    <div className="overlay-root">
      {expanded ? (
        <OverlayPanel
          recording={recording}
          inputs={inputs}
          detected={detected}
          caption={live?.segments}
          menuOpen={menuOpen}
          onMenu={setMenuOpen}
          onMenuClose={closeMenu}
          onCollapse={collapse}
        />
      ) : (
        <OverlayPill recording={recording} inputs={inputs} saved={saved} onExpand={expand} />
      )}
    </div>
  );
}
