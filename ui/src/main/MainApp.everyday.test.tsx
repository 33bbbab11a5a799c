// Starting a recording from the sidebar and the keyboard, and the changes a
// user makes to stored meetings: rename, delete, ticking action items.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, meeting } from "../test/fakeShell";
import type { ActionItem, Meeting } from "../api";
import { MainApp } from "./MainApp";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const calls = (fake: FakeShell, command: string) => fake.calls.filter((call) => call.command === command);

function shell(meetings: Meeting[], items: ActionItem[] = []) {
  const state = { meetings, items };
  const fake = installFakeShell({
    get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
    list_meetings: () => state.meetings,
    get_meeting_detail: (args: { id?: number } | undefined) => {
      const found = state.meetings.find((m) => m.id === args?.id);
      if (!found) throw "Meeting not found";
      return { meeting: found, transcript: [], summary: null, action_items: state.items };
    },
    list_audio_devices: [
      { id: "pulse:mic", name: "Built-in Microphone", device_type: "input", is_default: true },
      { id: "pulse:out", name: "Speakers", device_type: "output", is_default: true },
    ],
    get_recording_status: null,
    start_recording: () => ({ meeting: meeting(9, { status: "recording" }) }),
    rename_meeting: (args: { id?: number; title?: string } | undefined) => {
      state.meetings = state.meetings.map((m) => (m.id === args?.id ? { ...m, title: args?.title ?? null } : m));
      return state.meetings.find((m) => m.id === args?.id);
    },
    delete_meeting: (args: { id?: number } | undefined) => {
      state.meetings = state.meetings.filter((m) => m.id !== args?.id);
      return null;
    },
    set_action_item_completed: (args: { id?: number; completed?: boolean } | undefined) => {
      state.items = state.items.map((item) =>
        item.id === args?.id ? { ...item, completed: !!args?.completed } : item,
      );
      return null;
    },
  });
  return { fake, state };
}

const sidebarButton = () => document.querySelector<HTMLButtonElement>(".new-recording-button")!;

async function renderApp() {
  render(<MainApp />);
  await settle();
}

async function select(title: string) {
  fireEvent.click(screen.getByText(title, { selector: ".meeting-item-title" }));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("starting a recording", () => {
  it.each([
    ["the sidebar button", () => fireEvent.click(sidebarButton())],
    ["Ctrl+R", () => fireEvent.keyDown(window, { key: "r", ctrlKey: true })],
    ["the first-recording invitation", () => fireEvent.click(screen.getByRole("button", { name: "Start recording" }))],
  ])("%s starts one", async (_, press) => {
    const { fake } = shell([]);
    await renderApp();
    press();
    await settle();
    expect(calls(fake, "start_recording")).toHaveLength(1);
    expect(document.querySelector(".new-recording-button")).toBeNull();
    expect(document.querySelector(".meeting-sidebar .recording-indicator")).toBeTruthy();
    fireEvent.keyDown(window, { key: "r", ctrlKey: true });
    await settle();
    expect(calls(fake, "start_recording")).toHaveLength(1);
  });

  it("names the devices a first recording would use", async () => {
    shell([]);
    await renderApp();
    const devices = screen.getByLabelText("Recording devices");
    expect(devices.textContent).toBe("YouBuilt-in MicrophoneOthersSpeakers");
    expect(sidebarButton().title).toBe("New recording (Ctrl+R)");
  });
});

describe("a stored meeting", () => {
  it("is renamed in place and keeps the old title when Escape gives up", async () => {
    const { fake } = shell([meeting(1, { title: null })]);
    await renderApp();
    await select("Untitled meeting");
    fireEvent.click(screen.getByRole("button", { name: /Untitled meeting/ }));
    const field = screen.getByRole("textbox", { name: "Meeting title" });
    fireEvent.change(field, { target: { value: "Budget review" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(calls(fake, "rename_meeting")[0]?.args).toEqual({ id: 1, title: "Budget review" });
    expect(document.querySelector("h1.detail-title")?.textContent).toBe("Budget review");
    expect(screen.getByText("Budget review", { selector: ".meeting-item-title" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: /Budget review/ }));
    fireEvent.change(screen.getByRole("textbox", { name: "Meeting title" }), { target: { value: "Other" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Meeting title" }), { key: "Escape" });
    await settle();
    expect(calls(fake, "rename_meeting")).toHaveLength(1);
  });

  it.each([
    ["the Delete key in the list", () => fireEvent.keyDown(screen.getByRole("listbox"), { key: "Delete" })],
    [
      "the header menu",
      () => {
        fireEvent.click(screen.getByRole("button", { name: "More actions" }));
        fireEvent.click(screen.getByRole("menuitem", { name: /Delete meeting/ }));
      },
    ],
  ])("is deleted from %s after a confirmation, and its neighbour is shown", async (_, ask) => {
    const { fake } = shell([meeting(2, { title: "Standup" }), meeting(1, { title: "Planning" })]);
    await renderApp();
    await select("Standup");
    ask();
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("its recording file");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(calls(fake, "delete_meeting")).toHaveLength(0);

    ask();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(calls(fake, "delete_meeting")[0]?.args).toEqual({ id: 2 });
    expect(screen.queryByText("Standup")).toBeNull();
    expect(document.querySelector("h1.detail-title")?.textContent).toBe("Planning");
  });

  it("ticks and unticks its action items", async () => {
    const { fake } = shell(
      [meeting(1, { title: "Standup" })],
      [{ id: 7, description: "Send notes", assignee: null, completed: false }],
    );
    await renderApp();
    await select("Standup");
    fireEvent.click(screen.getByRole("tab", { name: "Action Items" }));
    const box = () => screen.getByRole("checkbox", { name: "Send notes" });
    fireEvent.click(box());
    await settle();
    expect(box().getAttribute("aria-checked")).toBe("true");
    fireEvent.click(box());
    await settle();
    expect(calls(fake, "set_action_item_completed").map((call) => call.args)).toEqual([
      { id: 7, completed: true },
      { id: 7, completed: false },
    ]);
    expect(box().getAttribute("aria-checked")).toBe("false");
  });
});
