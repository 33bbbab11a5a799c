import { invokeCommand, isDesktopShell } from "../bridge";

// The overlay window follows the page's size through these commands. A
// failed resize leaves the window as it was, which the next one corrects,
// so errors are dropped.
function resize(command: string, args?: Record<string, unknown>): void {
  if (!isDesktopShell()) return;
  invokeCommand(command, args).catch(() => undefined);
}

export const expandOverlay = () => resize("expand_overlay");
export const collapseOverlay = () => resize("collapse_overlay");
export const compactOverlay = () => resize("compact_overlay");
export const setOverlayPillWidth = (recording: boolean) => resize("set_overlay_pill_width", { recording });
