// A small page of our own until the real interface lands: it shows whether
// the bridge is there, a few values read through it, and the core's events
// as they arrive. The overlay window shows a plain round pill.
import { invokeCommand, isDesktopShell, listenEvent } from "./bridge.js";

const EVENTS = [
  "recording-started",
  "recording-paused",
  "recording-resumed",
  "recording-stopped",
  "model-download-progress",
  "transcription-complete",
  "summarization-started",
  "summarization-complete",
  "ollama-pull-progress",
  "meeting-detection-changed",
];

const overlayMode = new URLSearchParams(window.location.search).has("overlay");
const root = document.getElementById("root");

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

// Events seen by this page, newest last (also read by end-to-end tests).
const received = [];
window.corvaneReceivedEvents = received;

function subscribe(list) {
  if (!isDesktopShell()) return;
  for (const name of EVENTS) {
    listenEvent(name, (event) => {
      received.push(event);
      if (list) list.append(element("li", {}, `${event.event} ${JSON.stringify(event.payload)}`));
    });
  }
}

function renderOverlay() {
  for (const node of [document.documentElement, document.body]) {
    node.classList.add("overlay-mode");
    node.style.background = "transparent";
  }
  root.style.background = "transparent";
  root.append(element("div", { class: "pill", title: "Corvane" }));
  subscribe(null);
}

async function renderMain() {
  const status = element("p", { id: "bridge-status" });
  const facts = element("dl", { id: "facts" });
  const events = element("ul", { id: "events" });
  root.append(
    element("main", {},
      element("h1", {}, "Corvane"),
      status,
      facts,
      element("h2", {}, "Events"),
      events,
    ),
  );
  subscribe(events);

  if (!isDesktopShell()) {
    status.textContent = "Running outside the desktop app.";
    return;
  }
  status.textContent = "Connected to the desktop app.";
  const show = (label, value) => facts.append(element("dt", {}, label), element("dd", {}, value));
  try {
    const meetings = await invokeCommand("list_meetings");
    show("Meetings", String(meetings.length));
    const model = await invokeCommand("get_setting", { key: "whisper_model" });
    show("Whisper model", String(model));
  } catch (error) {
    show("Error", String(error));
  }
}

if (overlayMode) {
  renderOverlay();
} else {
  renderMain();
}
