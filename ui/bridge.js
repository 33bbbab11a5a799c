// The page's one way to the core: commands, events and recording URLs.
// Every part of the interface goes through these helpers.

function shell() {
  return typeof window !== "undefined" ? window.__CORVANE__ : undefined;
}

// True when the page runs inside the desktop shell (its bridge is present).
export function isDesktopShell() {
  return typeof shell() === "object" && shell() !== null;
}

// Calls a core command. Resolves with its JSON result; rejects with the
// core's error text, unchanged.
export function invokeCommand(command, args) {
  const bridge = shell();
  if (!bridge) {
    return Promise.reject(new Error(`The desktop shell is not available: cannot invoke ${command}`));
  }
  return bridge.invoke(command, args);
}

// Subscribes to a core event; the handler gets { event, payload }.
// Resolves with the function that unsubscribes.
export function listenEvent(event, handler) {
  const bridge = shell();
  if (!bridge) {
    return Promise.reject(new Error(`The desktop shell is not available: cannot listen to ${event}`));
  }
  return Promise.resolve(bridge.listen(event, handler));
}

// The URL under which the page's media elements can load a recording, given
// its absolute path.
export function toAssetUrl(path) {
  const bridge = shell();
  if (!bridge) return path;
  return bridge.recordingsBaseUrl + encodeURIComponent(path);
}
