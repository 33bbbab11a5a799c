// The page's one way to the core: commands, events and recording URLs.
// The desktop shell injects `window.__CORVANE__` before the page's scripts
// run; in a plain browser it is absent and every caller degrades instead.

export interface CoreEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: CoreEvent) => void): Unlisten;
  recordingsBaseUrl: string;
  // Moves the window hosting the page with the pointer until the button
  // that is held now is released.
  startDragging?: () => Promise<unknown>;
  // Whether a compositing manager blends transparent windows with the
  // desktop; without one, what the page leaves transparent shows as black.
  readonly composited?: boolean;
}

// Dispatched on the page's window when the desktop gains or loses its
// compositing manager.
export const COMPOSITED_CHANGED_EVENT = "corvane-composited-changed";

declare global {
  interface Window {
    __CORVANE__?: ShellBridge;
  }
}

function shell(): ShellBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__CORVANE__;
  return typeof bridge === "object" && bridge !== null ? bridge : undefined;
}

export function isDesktopShell(): boolean {
  return shell() !== undefined;
}

// Resolves with the command's JSON result; rejects with the core's error
// text unchanged, which callers show with a plain String() conversion.
export function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = shell();
  if (!bridge) {
    return Promise.reject(new Error(`The desktop shell is not available: cannot invoke ${command}`));
  }
  return (args === undefined ? bridge.invoke(command) : bridge.invoke(command, args)) as Promise<T>;
}

// Resolves with the function that ends the subscription.
export function listenEvent<T = unknown>(event: string, handler: (event: CoreEvent<T>) => void): Promise<Unlisten> {
  const bridge = shell();
  if (!bridge) {
    return Promise.reject(new Error(`The desktop shell is not available: cannot listen to ${event}`));
  }
  // A listen that throws rejects the promise with what it threw.
  return new Promise((resolve) => resolve(bridge.listen(event, handler as (event: CoreEvent) => void)));
}

// The URL of a recording for the page's media elements: the shell's
// loopback recordings server, which serves only the recordings folder.
export function toAssetUrl(path: string): string {
  const bridge = shell();
  if (!bridge) return path;
  return bridge.recordingsBaseUrl + encodeURIComponent(path);
}

// Moves this page's window with the pointer while the pressed button stays
// down. Outside the shell, or once the button is already up, nothing moves.
export function startDragging(): void {
  const bridge = shell();
  if (!bridge?.startDragging) return;
  bridge.startDragging().catch(() => undefined);
}

export function isComposited(): boolean {
  return shell()?.composited ?? true;
}
