import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, meeting } from "../test/fakeShell";
import { NOT_IN_SHELL_TEXT, useRecordingController } from "./useRecordingController";

// Lets pending promise callbacks run, inside act so React applies the state.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

// A command answer the test releases by hand, to hold an action in flight.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const started = (id: number) => ({ meeting: meeting(id, { status: "recording" }) });

function shell(answers: Record<string, unknown> = {}, failures: Record<string, string> = {}) {
  return installFakeShell(
    {
      get_recording_status: null,
      start_recording: started(7),
      stop_recording: meeting(7),
      pause_recording: null,
      resume_recording: null,
      ...answers,
    },
    failures,
  );
}

async function mount(onStopped?: (stopped: ReturnType<typeof meeting>) => void) {
  const view = renderHook(() => useRecordingController(onStopped));
  await settle();
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start", () => {
  it("starts with the default microphone and system audio, then counts seconds", async () => {
    const fake = shell();
    const { result } = await mount();
    await act(() => result.current.start());
    expect(fake.calls.filter((c) => c.command === "start_recording")).toEqual([
      { command: "start_recording", args: { micDeviceId: null, captureSystemAudio: true } },
    ]);
    expect(result.current).toMatchObject({ status: "recording", meetingId: 7, elapsedSeconds: 0, error: null });
    await advance(3000);
    expect(result.current.elapsedSeconds).toBe(3);
  });

  it("passes the chosen microphone", async () => {
    const fake = shell();
    const { result } = await mount();
    await act(() => result.current.start("pulse:usb-mic"));
    expect(fake.calls.find((c) => c.command === "start_recording")?.args).toEqual({
      micDeviceId: "pulse:usb-mic",
      captureSystemAudio: true,
    });
  });

  it("keeps the status on failure, shows the text, and clears it on the next attempt", async () => {
    const fake = shell({}, { start_recording: "Audio error: No input device available" });
    const { result } = await mount();
    await act(() => result.current.start());
    expect(result.current).toMatchObject({ status: "idle", error: "Audio error: No input device available" });
    const pending = deferred<unknown>();
    fake.failures.delete("start_recording");
    fake.answers.set("start_recording", () => pending.promise);
    let attempt!: Promise<void>;
    act(() => {
      attempt = result.current.start();
    });
    expect(result.current.error).toBeNull();
    pending.resolve(started(8));
    await act(() => attempt);
    expect(result.current).toMatchObject({ status: "recording", meetingId: 8 });
  });

  it("outside the desktop app says so and calls nothing", async () => {
    const { result } = await mount();
    await act(() => result.current.start());
    expect(result.current.error).toBe(NOT_IN_SHELL_TEXT);
    expect(result.current.status).toBe("idle");
  });

  it("trusts its own result over the events the start causes while in flight", async () => {
    const pending = deferred<unknown>();
    const fake = shell({ start_recording: () => pending.promise });
    const { result } = await mount();
    let attempt!: Promise<void>;
    act(() => {
      attempt = result.current.start();
    });
    act(() => fake.emit("recording-started", { meeting_id: 7 }));
    act(() => fake.emit("recording-stopped", null));
    expect(result.current.status).toBe("idle");
    pending.resolve(started(7));
    await act(() => attempt);
    expect(result.current).toMatchObject({ status: "recording", meetingId: 7 });
  });

  it("a recording-started arriving after the result resets the count once more, with one ticker", async () => {
    const fake = shell();
    const { result } = await mount();
    await act(() => result.current.start());
    await advance(2000);
    expect(result.current.elapsedSeconds).toBe(2);
    act(() => fake.emit("recording-started", { meeting_id: 7 }));
    expect(result.current).toMatchObject({ status: "recording", meetingId: 7, elapsedSeconds: 0 });
    await advance(5000);
    expect(result.current.elapsedSeconds).toBe(5);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe("stop", () => {
  it("shows stopping while in flight, then idle, and hands the stopped meeting on", async () => {
    const pending = deferred<unknown>();
    const onStopped = vi.fn();
    const fake = shell({ stop_recording: () => pending.promise });
    const { result } = await mount(onStopped);
    await act(() => result.current.start());
    let stopping!: Promise<void>;
    act(() => {
      stopping = result.current.stop();
    });
    expect(result.current.status).toBe("stopping");
    expect(vi.getTimerCount()).toBe(0);
    act(() => fake.emit("recording-stopped", null));
    expect(result.current.status).toBe("stopping");
    pending.resolve(meeting(7));
    await act(() => stopping);
    expect(result.current).toMatchObject({ status: "idle", meetingId: null, elapsedSeconds: 0 });
    expect(onStopped).toHaveBeenCalledTimes(1);
    expect(onStopped).toHaveBeenCalledWith(meeting(7));
  });

  it("a failed stop returns to idle with the error and no completion", async () => {
    const onStopped = vi.fn();
    shell({}, { stop_recording: "Audio error: Not recording" });
    const { result } = await mount(onStopped);
    await act(() => result.current.start());
    await act(() => result.current.stop());
    expect(result.current).toMatchObject({ status: "idle", error: "Audio error: Not recording" });
    expect(onStopped).not.toHaveBeenCalled();
  });
});

describe("pause and resume", () => {
  it("pause stops the count; resume counts on from there", async () => {
    shell();
    const { result } = await mount();
    await act(() => result.current.start());
    await advance(2000);
    await act(() => result.current.pause());
    expect(result.current.status).toBe("paused");
    await advance(3000);
    expect(result.current.elapsedSeconds).toBe(2);
    await act(() => result.current.resume());
    expect(result.current.status).toBe("recording");
    await advance(1000);
    expect(result.current.elapsedSeconds).toBe(3);
  });

  it("a failed pause keeps the status, shows the error, and leaves the ticker stopped", async () => {
    shell({}, { pause_recording: "Audio error: Not recording" });
    const { result } = await mount();
    await act(() => result.current.start());
    await act(() => result.current.pause());
    expect(result.current).toMatchObject({ status: "recording", error: "Audio error: Not recording" });
    await advance(3000);
    expect(result.current.elapsedSeconds).toBe(0);
  });

  it("a failed resume keeps paused and shows the error", async () => {
    shell({}, { resume_recording: "Audio error: Not recording" });
    const { result } = await mount();
    await act(() => result.current.start());
    await act(() => result.current.pause());
    await act(() => result.current.resume());
    expect(result.current).toMatchObject({ status: "paused", error: "Audio error: Not recording" });
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a recording the core ends on a write failure", () => {
  const message =
    "Recording stopped: the audio file could not be written: Failed to write sample: No space left on device (os error 28)";

  it("goes idle on the stop event and shows the reason until the next start", async () => {
    const fake = shell();
    const { result } = await mount();
    await act(() => result.current.start());
    act(() => fake.emit("recording-stopped", { meeting_id: 7 }));
    act(() => fake.emit("recording-error", { meeting_id: 7, message }));
    expect(result.current).toMatchObject({ status: "idle", meetingId: null, error: message });
    expect(vi.getTimerCount()).toBe(0);
    await act(() => result.current.start());
    expect(result.current.error).toBeNull();
  });

  it("shows the reason even when it arrives while this window's stop is in flight", async () => {
    const pending = deferred<unknown>();
    const fake = shell({ stop_recording: () => pending.promise });
    const { result } = await mount();
    await act(() => result.current.start());
    let stopping!: Promise<void>;
    act(() => {
      stopping = result.current.stop();
    });
    act(() => fake.emit("recording-error", { meeting_id: 7, message }));
    pending.resolve(meeting(7));
    await act(() => stopping);
    expect(result.current).toMatchObject({ status: "idle", error: message });
  });
});

describe("following the other window", () => {
  it("follows each recording event while not busy", async () => {
    const fake = shell();
    const { result } = await mount();
    act(() => fake.emit("recording-started", { meeting_id: 12 }));
    expect(result.current).toMatchObject({ status: "recording", meetingId: 12, elapsedSeconds: 0 });
    await advance(2000);
    act(() => fake.emit("recording-paused", null));
    expect(result.current.status).toBe("paused");
    await advance(2000);
    expect(result.current.elapsedSeconds).toBe(2);
    act(() => fake.emit("recording-resumed", null));
    expect(result.current.status).toBe("recording");
    await advance(1000);
    expect(result.current.elapsedSeconds).toBe(3);
    act(() => fake.emit("recording-stopped", null));
    expect(result.current).toMatchObject({ status: "idle", meetingId: null, elapsedSeconds: 0 });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("never runs two tickers, however often it restarts", async () => {
    const fake = shell({ get_recording_status: { meeting_id: 3, elapsed_seconds: 10, is_paused: false } });
    const { result } = await mount();
    act(() => fake.emit("recording-resumed", null));
    act(() => fake.emit("recording-started", { meeting_id: 3 }));
    act(() => fake.emit("recording-resumed", null));
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    await act(() => result.current.resume());
    expect(vi.getTimerCount()).toBe(1);
    const before = result.current.elapsedSeconds;
    await advance(4000);
    expect(result.current.elapsedSeconds).toBe(before + 4);
  });
});

describe("status sync", () => {
  it("takes the core's recording on appearance, with its elapsed time", async () => {
    shell({ get_recording_status: { meeting_id: 4, elapsed_seconds: 95, is_paused: false } });
    const { result } = await mount();
    expect(result.current).toMatchObject({ status: "recording", meetingId: 4, elapsedSeconds: 95 });
    await advance(1000);
    expect(result.current.elapsedSeconds).toBe(96);
  });

  it("finds a paused recording paused, without a ticker", async () => {
    shell({ get_recording_status: { meeting_id: 4, elapsed_seconds: 30, is_paused: true } });
    const { result } = await mount();
    expect(result.current).toMatchObject({ status: "paused", meetingId: 4, elapsedSeconds: 30 });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("corrects the timer on focus and when the page becomes visible", async () => {
    const fake = shell();
    const { result } = await mount();
    fake.answers.set("get_recording_status", { meeting_id: 5, elapsed_seconds: 600, is_paused: false });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(result.current).toMatchObject({ status: "recording", elapsedSeconds: 600 });
    fake.answers.set("get_recording_status", null);
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await settle();
    expect(result.current).toMatchObject({ status: "idle", meetingId: null, elapsedSeconds: 0 });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("is skipped while an action is in flight, and a failed sync changes nothing", async () => {
    const pending = deferred<unknown>();
    const fake = shell({ start_recording: () => pending.promise });
    const { result } = await mount();
    let attempt!: Promise<void>;
    act(() => {
      attempt = result.current.start();
    });
    const syncs = () => fake.calls.filter((c) => c.command === "get_recording_status").length;
    const before = syncs();
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(syncs()).toBe(before);
    pending.resolve(started(7));
    await act(() => attempt);
    fake.failures.set("get_recording_status", "boom");
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(result.current).toMatchObject({ status: "recording", meetingId: 7 });
  });

  it("stops its ticker when it goes away", async () => {
    shell({ get_recording_status: { meeting_id: 4, elapsed_seconds: 1, is_paused: false } });
    const { unmount } = await mount();
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
