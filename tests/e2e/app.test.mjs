// End-to-end: WebKitWebDriver starts the corvane app itself (with
// WEBKIT_INSPECTOR_SERVER set, which switches automation on) on a private X
// display, and the tests drive its page through the WebDriver protocol.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Builder, Capabilities } from "selenium-webdriver";

const APP = process.env.CORVANE_APP;
const CONSOLE = process.env.CORVANE_CONSOLE;
assert.ok(APP && CONSOLE, "CORVANE_APP and CORVANE_CONSOLE must name the built programs");

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function startXServer() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ server, display: `:${text.trim()}` });
    });
    server.on("exit", () => reject(new Error("Xvfb did not start")));
  });
}

async function waitForDriver(url) {
  for (let i = 0; i < 100; i++) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {}
    await new Promise((ok) => setTimeout(ok, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Runs a command through the page's bridge: { ok: result } or { rejected: text }.
function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__CORVANE__.invoke(command, args).then((ok) => done({ ok }), (rejected) => done({ rejected }));`,
    command,
    args,
  );
}

function appPidUnder(parent) {
  const children = execFileSync("pgrep", ["-P", String(parent), "-x", "corvane"], { encoding: "utf8" });
  return Number(children.trim().split("\n")[0]);
}

describe("corvane under WebDriver", () => {
  let x;
  let driverProcess;
  let dataHome;
  let env;
  let url;

  before(async () => {
    x = await startXServer();
    dataHome = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
    env = { ...process.env, DISPLAY: x.display, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: "1" };
    delete env.WAYLAND_DISPLAY;
    const port = await freePort();
    url = `http://127.0.0.1:${port}`;
    driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    await waitForDriver(url);
  });

  after(() => {
    driverProcess?.kill("SIGKILL");
    x?.server.kill("SIGTERM");
    if (dataHome) rmSync(dataHome, { recursive: true, force: true });
  });

  function session() {
    const capabilities = new Capabilities();
    capabilities.setBrowserName("corvane");
    capabilities.set("webkitgtk:browserOptions", { binary: APP, args: [] });
    return new Builder().usingServer(url).withCapabilities(capabilities).build();
  }

  test("the page reaches the core through the bridge", async () => {
    const driver = await session();
    try {
      await driver.get("corvane://app/index.html");
      assert.equal(await driver.getTitle(), "Corvane");
      assert.deepEqual(await invoke(driver, "get_setting", { key: "whisper_model" }), { ok: "base" });
      assert.deepEqual(await invoke(driver, "get_meeting_detail", { id: 99 }), { rejected: "Meeting not found" });
      assert.deepEqual(await invoke(driver, "show_overlay"), { ok: null });
      // The page itself shows what it read through the bridge.
      await driver.wait(async () => (await driver.executeScript("return document.body.innerText")).includes("base"), 5000);
    } finally {
      await driver.quit();
    }
  });

  test("quitting during a recording leaves a complete WAV and a complete meeting", async (t) => {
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
      pid = appPidUnder(driverProcess.pid);
      process.kill(pid, "SIGTERM");
      for (let i = 0; i < 100 && existsSync(`/proc/${pid}`); i++) await new Promise((ok) => setTimeout(ok, 100));
      assert.ok(!existsSync(`/proc/${pid}`), "the app did not quit");

      const reply = execFileSync(CONSOLE, [], {
        env,
        input: `${JSON.stringify({ id: 1, cmd: "get_meeting", args: { id } })}\n`,
        encoding: "utf8",
      });
      const meeting = JSON.parse(reply.split("\n")[0]).result;
      assert.equal(meeting.status, "complete");
      assert.ok(meeting.duration_seconds >= 2, `duration ${meeting.duration_seconds}`);
      const wav = readFileSync(meeting.audio_path);
      assert.equal(wav.toString("ascii", 0, 4), "RIFF");
      assert.equal(wav.readUInt32LE(4), statSync(meeting.audio_path).size - 8, "RIFF size is final");
    } finally {
      await driver.quit().catch(() => {});
    }
  });
});
