// Theme of the main window. The overlay never runs this and
// keeps the default dark palette.
import { useEffect } from "react";
import { api } from "./api";
import { isDesktopShell } from "./bridge";

export const THEME_CHANGED_EVENT = "theme-changed";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function isOverlayMode(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has("overlay");
}

export function resolveTheme(value: string | null | undefined, systemIsDark: boolean): string {
  if (value === "system" || !value) return systemIsDark ? "dark" : "light";
  return value;
}

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(value: string | null | undefined): void {
  const resolved = resolveTheme(value, systemIsDark());
  document.documentElement.setAttribute("data-theme", resolved);
}

async function storedTheme(): Promise<string | null> {
  return api.getSetting("theme");
}

// A system appearance change only matters while the user follows the system.
export async function followSystemChange(): Promise<void> {
  if (isDesktopShell()) {
    try {
      const stored = await storedTheme();
      if (stored === null || stored === "system") applyTheme("system");
    } catch {
      // The next change or restart tries again; the page keeps its theme.
    }
    return;
  }
  const current = document.documentElement.getAttribute("data-theme");
  if (current === null || current === "dark" || current === "light") applyTheme("system");
}

export function useTheme(): void {
  useEffect(() => {
    if (isDesktopShell()) {
      storedTheme().then(
        (value) => applyTheme(value ?? "system"),
        () => applyTheme("system"),
      );
    }
    const onThemeChanged = (event: Event) => applyTheme(String((event as CustomEvent).detail ?? ""));
    window.addEventListener(THEME_CHANGED_EVENT, onThemeChanged);
    const query = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
    const onSystemChange = () => void followSystemChange();
    query?.addEventListener("change", onSystemChange);
    return () => {
      window.removeEventListener(THEME_CHANGED_EVENT, onThemeChanged);
      query?.removeEventListener("change", onSystemChange);
    };
  }, []);
}
