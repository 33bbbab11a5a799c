import { render } from "@testing-library/react";
import { expect, it, vi } from "vitest";

// Subscriptions that the shell confirms only later, one promise per call.
const pending: { event: string; resolve: (unlisten: () => void) => void }[] = [];
vi.mock("./bridge", () => ({
  isDesktopShell: () => true,
  listenEvent: (event: string) => new Promise((resolve) => pending.push({ event, resolve })),
}));

const { useCoreEvents } = await import("./events");

function Listener() {
  useCoreEvents(["recording-started", "recording-stopped"], () => undefined);
  return null;
}

it("ends subscriptions that were still being set up when the component went away", async () => {
  const view = render(<Listener />);
  view.unmount();
  const unlistened: string[] = [];
  for (const { event, resolve } of pending) resolve(() => unlistened.push(event));
  await new Promise((done) => setTimeout(done, 0));
  expect(unlistened.sort()).toEqual(["recording-started", "recording-stopped"]);
});
