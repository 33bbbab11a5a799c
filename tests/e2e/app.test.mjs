// End-to-end: WebKitWebDriver starts the corvane app itself (with
// WEBKIT_INSPECTOR_SERVER set and --automation, which together switch
// automation on) on a private X display, and the tests drive its page through
// the WebDriver protocol.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, statSync, existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { APP, CONSOLE, appPidUnder, invoke, startDesktop } from "./support.mjs";

assert.ok(APP && CONSOLE, "CORVANE_APP and CORVANE_CONSOLE must name the built programs");

describe("corvane under WebDriver", () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());
  const session = () => desktop.session();

  // Developers export WEBKIT_INSPECTOR_SERVER for the inspector; that alone
  // must not let whoever reaches its port drive the app.
  test("without --automation the app refuses to be driven", async () => {
    await assert.rejects(desktop.session({ args: [] }), /SessionNotCreated|capabilities/);
  });

  test("the page reaches the core through the bridge", async () => {
    const driver = await session();
    try {
      await driver.get("corvane://app/index.html");
      assert.equal(await driver.getTitle(), "Corvane");
      assert.deepEqual(await invoke(driver, "get_setting", { key: "whisper_model" }), { ok: "base" });
      assert.deepEqual(await invoke(driver, "get_meeting_detail", { id: 99 }), { rejected: "Meeting not found" });
      assert.deepEqual(await invoke(driver, "show_overlay"), { ok: null });
    } finally {
      await driver.quit();
    }
  });

  test("quitting during a recording leaves a complete WAV and a meeting queued for transcription", async (t) => {
    const driver = await session();
    let pid;
    try {
      await driver.get("corvane://app/index.html");
      const started = await invoke(driver, "start_recording", {});
      if (started.rejected === "Command start_recording not found") {
        t.skip("recording is not part of this build yet");
        return;
      }
      assert.ok(started.ok, `start_recording failed: ${JSON.stringify(started)}`);
      const id = started.ok.meeting.id;
      await new Promise((ok) => setTimeout(ok, 2500));
      pid = appPidUnder(desktop.driverProcess.pid);
      process.kill(pid, "SIGTERM");
      for (let i = 0; i < 100 && existsSync(`/proc/${pid}`); i++) await new Promise((ok) => setTimeout(ok, 100));
      assert.ok(!existsSync(`/proc/${pid}`), "the app did not quit");

      const reply = execFileSync(CONSOLE, [], {
        env: desktop.env,
        input: `${JSON.stringify({ id: 1, cmd: "get_meeting", args: { id } })}\n`,
        encoding: "utf8",
      });
      // The resumed queue's events may come first.
      const answer = reply
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .find((message) => message.id === 1);
      const meeting = answer.result;
      // The console that reads it resumes the queue, so it may have taken it already.
      assert.ok(["queued", "transcribing", "failed"].includes(meeting.status), `status ${meeting.status}`);
      assert.ok(meeting.duration_seconds >= 2, `duration ${meeting.duration_seconds}`);
      const wav = readFileSync(meeting.audio_path);
      assert.equal(wav.toString("ascii", 0, 4), "RIFF");
      assert.equal(wav.readUInt32LE(4), statSync(meeting.audio_path).size - 8, "RIFF size is final");
    } finally {
      await driver.quit().catch(() => {});
    }
  });
});
