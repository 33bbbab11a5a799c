// The core as the page sees it: `api.getMeeting(id)` and the other typed
// commands, and the shapes they answer with.
export * as api from "./commands";
export * from "./protocol";
