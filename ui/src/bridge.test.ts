import { describe, expect, it, vi } from "vitest";
import { invokeCommand, isDesktopShell, listenEvent, toAssetUrl } from "./bridge";
import { installFakeShell } from "./test/fakeShell";

describe("outside the desktop shell", () => {
  it("says so, and every call fails naming what could not be done", async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invokeCommand("list_meetings")).rejects.toThrow(
      "The desktop shell is not available: cannot invoke list_meetings",
    );
    await expect(listenEvent("recording-started", () => undefined)).rejects.toThrow("recording-started");
    expect(toAssetUrl("/tmp/a.wav")).toBe("/tmp/a.wav");
  });
});

describe("inside the desktop shell", () => {
  it("passes arguments through and omits them when there are none", async () => {
    const shell = installFakeShell({ get_setting: "base", list_meetings: [] });
    await expect(invokeCommand("get_setting", { key: "whisper_model" })).resolves.toBe("base");
    await expect(invokeCommand("list_meetings")).resolves.toEqual([]);
    expect(shell.calls).toEqual([
      { command: "get_setting", args: { key: "whisper_model" } },
      { command: "list_meetings", args: undefined },
    ]);
  });

  it("rejects with the core's error text unchanged", async () => {
    installFakeShell({}, { get_meeting_detail: "Meeting not found" });
    const failure = await invokeCommand("get_meeting_detail", { id: 9 }).catch((error: unknown) => error);
    expect(String(failure)).toBe("Meeting not found");
  });

  it("delivers events until unsubscribed", async () => {
    const shell = installFakeShell();
    const handler = vi.fn();
    const unlisten = await listenEvent("recording-started", handler);
    shell.emit("recording-started", { meeting_id: 3 });
    unlisten();
    shell.emit("recording-started", { meeting_id: 4 });
    expect(handler.mock.calls).toEqual([[{ event: "recording-started", payload: { meeting_id: 3 } }]]);
  });

  it("builds recording URLs on the recordings server, with the path escaped", () => {
    installFakeShell();
    expect(toAssetUrl("/home/a b/recordings/7.wav")).toBe(
      "http://127.0.0.1:4000/token/%2Fhome%2Fa%20b%2Frecordings%2F7.wav",
    );
  });
});
