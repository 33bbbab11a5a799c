import { api } from "../api";
import { isDesktopShell } from "../bridge";

// The overlay window follows the page's size through these commands. A
// failed resize leaves the window as it was, which the next one corrects,
// so errors are dropped.
function resize(command: () => Promise<null>): void {
  if (!isDesktopShell()) return;
  command().catch(() => undefined);
}

export const expandOverlay = () => resize(api.expandOverlay);
export const collapseOverlay = () => resize(api.collapseOverlay);
export const compactOverlay = () => resize(api.compactOverlay);
export const setOverlayPillWidth = (recording: boolean) => resize(() => api.setOverlayPillWidth(recording));
