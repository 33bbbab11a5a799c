import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// happy-dom lays nothing out; the windowed lists need a viewport to fill.
const VIEWPORT = { width: 800, height: 800 };
HTMLElement.prototype.getBoundingClientRect = function getBoundingClientRect() {
  return { x: 0, y: 0, top: 0, left: 0, right: VIEWPORT.width, bottom: VIEWPORT.height, ...VIEWPORT, toJSON() {} };
};
Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => VIEWPORT.height });
Object.defineProperty(HTMLElement.prototype, "offsetWidth", { configurable: true, get: () => VIEWPORT.width });
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => VIEWPORT.height });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => VIEWPORT.width });

// happy-dom's observer reports empty boxes, which would shrink that viewport to nothing.
window.ResizeObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

afterEach(() => {
  cleanup();
  delete window.__CORVANE__;
  document.documentElement.removeAttribute("data-theme");
});
