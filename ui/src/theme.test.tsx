import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_CHANGED_EVENT, followSystemChange, isOverlayMode, resolveTheme, useTheme } from "./theme";
import { installFakeShell } from "./test/fakeShell";

let systemDark = false;
const changeListeners = new Set<() => void>();
window.matchMedia = vi.fn((query: string) => ({
  get matches() {
    return query.includes("dark") && systemDark;
  },
  media: query,
  addEventListener: (_: string, listener: () => void) => changeListeners.add(listener),
  removeEventListener: (_: string, listener: () => void) => changeListeners.delete(listener),
})) as unknown as typeof window.matchMedia;

function switchSystem(dark: boolean) {
  systemDark = dark;
  for (const listener of changeListeners) listener();
}

const theme = () => document.documentElement.getAttribute("data-theme");
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function ThemeHost() {
  useTheme();
  return null;
}

afterEach(() => {
  systemDark = false;
  document.documentElement.className = "";
  document.body.className = "";
});

describe("overlay mode", () => {
  it.each([
    ["?overlay=true", true],
    ["?overlay", true],
    ["?overlay=false", true],
    ["?x=1&overlay=0", true],
    ["", false],
    ["?overlays=1", false],
  ])("%o gives %o", (search, expected) => {
    expect(isOverlayMode(search)).toBe(expected);
  });
});

describe("applyTheme", () => {
  it.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["", true, "dark"],
    [null, false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["solarized", false, "solarized"],
  ])("%o with a dark system %o resolves to %o", (value, dark, expected) => {
    expect(resolveTheme(value, dark)).toBe(expected);
  });
});

describe("ThemeController", () => {
  it("applies the stored theme, or the system's when none is stored or the read fails", async () => {
    for (const [stored, failure, expected] of [
      ["light", undefined, "light"],
      [null, undefined, "dark"],
      ["system", undefined, "dark"],
      ["x", "Database error: locked", "dark"],
    ] as const) {
      systemDark = true;
      installFakeShell({ get_setting: stored }, failure ? { get_setting: failure } : {});
      const view = render(<ThemeHost />);
      await flush();
      expect(theme(), String(stored)).toBe(expected);
      view.unmount();
    }
  });

  it("follows the system only while the stored theme follows it", async () => {
    const shell = installFakeShell({ get_setting: "light" });
    render(<ThemeHost />);
    await flush();
    switchSystem(true);
    await flush();
    expect(theme()).toBe("light");

    shell.answers.set("get_setting", null);
    switchSystem(true);
    await flush();
    expect(theme()).toBe("dark");
  });

  it("applies theme-changed page events at once", async () => {
    installFakeShell({ get_setting: "dark" });
    render(<ThemeHost />);
    await flush();
    act(() => {
      window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT, { detail: "light" }));
    });
    expect(theme()).toBe("light");
  });

  it("outside the shell applies nothing at start but follows system changes", async () => {
    const view = render(<ThemeHost />);
    await flush();
    expect(theme()).toBeNull();
    switchSystem(true);
    await flush();
    expect(theme()).toBe("dark");
    view.unmount();
    expect(changeListeners.size).toBe(0);
  });

  it("leaves an unknown theme alone on system changes outside the shell", async () => {
    document.documentElement.setAttribute("data-theme", "sepia");
    await followSystemChange();
    expect(theme()).toBe("sepia");
  });
});
