// The overlay window's page: the floating pill, or the small panel it
// opens into. It records like the main window and follows it through the
// core's events. The core transcribes a recording stopped here by itself.
import { useEffect, useState } from "react";
import { COMPOSITED_CHANGED_EVENT, isComposited } from "../bridge";
import { useCoreEvents } from "../events";
import { useRecordingController } from "../recording/useRecordingController";
import { OverlayPanel } from "./OverlayPanel";
import { OverlayPill } from "./OverlayPill";
import { collapseOverlay, expandOverlay } from "./sizing";

export interface DetectedMeeting {
  app_name: string;
  [key: string]: unknown;
}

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
  const [detected, setDetected] = useState<DetectedMeeting[]>([]);
  const recording = useRecordingController();

  useCoreEvents<{ meetings?: DetectedMeeting[] } | null>(["meeting-detection-changed"], (event) => {
    const meetings = event.payload?.meetings;
    setDetected(Array.isArray(meetings) ? meetings : []);
  });

  const expand = () => {
    setExpanded(true);
    expandOverlay();
  };
  const collapse = () => {
    setExpanded(false);
    collapseOverlay();
  };

  return (
    <div className="overlay-root">
      {expanded ? (
        <OverlayPanel recording={recording} detected={detected} onCollapse={collapse} />
      ) : (
        <OverlayPill recording={recording} onExpand={expand} />
      )}
    </div>
  );
}
