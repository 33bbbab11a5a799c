// The overlay's own menu: bring the main window back, switch the overlay
// off (Settings switches it on again), or quit. It opens from the panel's
// header and from a right click on the pill or the panel.
import { useEffect, useRef } from "react";
import { api } from "../api";
import { isDesktopShell } from "../bridge";
import { Icon } from "../components/Icon";

export const OVERLAY_SETTING = "overlay_enabled" as const;

async function run(action: () => Promise<unknown>) {
  if (!isDesktopShell()) return;
  try {
    await action();
  } catch (error) {
    console.error("[OverlayMenu]", error);
  }
}

export const openMainWindow = () => run(api.openMainWindow);
export const hideOverlay = () =>
  run(async () => {
    await api.setSetting(OVERLAY_SETTING, "0");
    await api.hideOverlay();
  });
export const quitApp = () => run(api.quitApp);

export function OverlayMenu({ onClose }: { onClose: () => void }) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    first.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const choose = (action: () => Promise<void>) => () => {
    onClose();
    void action();
  };
  return (
    <div className="overlay-menu" role="menu" aria-label="Corvane">
      <button ref={first} type="button" role="menuitem" className="overlay-menu-item" onClick={choose(openMainWindow)}>
        <Icon name="home" size={13} />
        Open Corvane
      </button>
      <button type="button" role="menuitem" className="overlay-menu-item" onClick={choose(hideOverlay)}>
        <Icon name="x" size={13} />
        Hide overlay
      </button>
      <div className="overlay-menu-separator" role="separator" />
      <button type="button" role="menuitem" className="overlay-menu-item" onClick={choose(quitApp)}>
        <Icon name="power" size={13} />
        Quit
      </button>
    </div>
  );
}
