// Injected by the desktop shell at document start into the top frame of each
// of its web views. It gives the page window.__CORVANE__: invoke a core
// command (a promise), listen to core events, the recordings server's base
// URL, moving the page's own window with the pointer, and whether the desktop
// composites transparent windows. The shell calls `config` with its settings.
(config) => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  if (!channel || location.protocol !== "corvane:") return;

  const listeners = new Map();

  // Only plain JSON crosses to the core, so the message is sent as text.
  // A reply that never comes resolves to undefined: that is a failure too.
  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`Arguments of ${cmd} are not JSON: ${error}`);
    }
    return channel.postMessage(message).then((reply) => {
      if (typeof reply !== "string") throw `No answer from the desktop shell to ${cmd}`;
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.result;
      throw answer.error;
    });
  }

  // Resolves once the window is moving; rejects when no button is held any
  // more (the press ended before the shell got the request).
  function startDragging() {
    return channel.postMessage(JSON.stringify({ window: "start-dragging" })).then((reply) => {
      if (typeof reply !== "string") throw "No answer from the desktop shell to start-dragging";
      const answer = JSON.parse(reply);
      if (!answer.ok) throw answer.error;
    });
  }

  let composited = Boolean(config.composited);
  function setComposited(value) {
    if (composited === Boolean(value)) return;
    composited = Boolean(value);
    window.dispatchEvent(new Event("corvane-composited-changed"));
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = { handler };
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry.handler({ event, payload });
      } catch (error) {
        console.error(`Listener of ${event} failed:`, error);
      }
    }
  }

  const bridge = { invoke, listen, startDragging, recordingsBaseUrl: config.recordingsBaseUrl };
  Object.defineProperty(bridge, "composited", { get: () => composited, enumerable: true });
  Object.defineProperty(bridge, "deliver", { value: deliver });
  Object.defineProperty(bridge, "setComposited", { value: setComposited });
  Object.defineProperty(window, "__CORVANE__", { value: Object.freeze(bridge) });

  // Events for this page are held by the shell until the page's scripts have run.
  document.addEventListener(
    "DOMContentLoaded",
    () => channel.postMessage(JSON.stringify({ ready: true })),
    { once: true },
  );
}
