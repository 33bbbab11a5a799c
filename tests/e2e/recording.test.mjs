// Recording from both windows of the real app, with the test audio server
// (PULSE_SERVER from tools/with-test-services.sh): the main window's record
// button and sidebar indicator, the overlay page in a second window of the
// same app, each following the other through the core's events, and the
// error notice when there is no sound server at all. Screenshots of the pill
// and the panel go to CORVANE_SCREENSHOTS.
//
// Whisper model downloads go to a local stand-in host that counts them and
// never answers, so a transcription started by a stop stays "transcribing"
// and every transcribe_meeting call is one request there (a second call for
// the same meeting would be refused and end up on that window's console).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import {
  APP,
  CONSOLE,
  PAGE,
  invoke,
  saveElementShot as saveShot,
  saveScreenshot,
  stageOverlay,
  startDesktop,
} from "./support.mjs";

assert.ok(APP && CONSOLE, "CORVANE_APP and CORVANE_CONSOLE must name the built programs");
assert.ok(process.env.PULSE_SERVER, "run under tools/with-test-services.sh, which provides PULSE_SERVER");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");
const OVERLAY_PAGE = `${PAGE}?overlay=true`;

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const saveElementShot = (driver, selector, name) => saveShot(driver, selector, join(SHOTS, name));

function startModelHost() {
  const held = [];
  const host = { requests: 0, url: "" };
  const server = createServer((request, response) => {
    if (request.url.endsWith(".bin")) {
      host.requests += 1;
      held.push(response);
      return;
    }
    response.writeHead(404).end();
  });
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () => {
      host.url = `http://127.0.0.1:${server.address().port}`;
      host.close = () => {
        for (const response of held) response.destroy();
        server.closeAllConnections?.();
        server.close();
      };
      ok(host);
    });
  });
}

const text = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
const exists = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0]) !== null`, selector);

async function waitFor(driver, what, condition, timeout = 10_000) {
  await driver.wait(condition, timeout, `timed out waiting for ${what}`);
}

const seconds = (clock) => {
  const [minutes, secs] = clock.split(":").map(Number);
  return minutes * 60 + secs;
};

// Every console error of the page, kept for the test to read.
async function recordConsoleErrors(driver) {
  await driver.executeScript(`
    window.corvaneConsoleErrors = [];
    const original = console.error.bind(console);
    console.error = (...parts) => { window.corvaneConsoleErrors.push(parts.map(String).join(" ")); original(...parts); };`);
}
const consoleErrors = (driver) => driver.executeScript(`return window.corvaneConsoleErrors ?? []`);

async function coreMeeting(driver, id) {
  const answer = await invoke(driver, "get_meeting", { id });
  assert.ok(answer.ok, `get_meeting ${id}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

async function openMainPage(driver) {
  await driver.get(PAGE);
  await waitFor(driver, "the record button", () => exists(driver, ".record-button"));
}

// Read once the width animation has settled.
const pillWidth = (driver) =>
  driver.executeScript(`return document.querySelector(".overlay-pill")?.getBoundingClientRect().width ?? 0`);

async function hover(driver, selector) {
  await driver
    .actions()
    .move({ origin: await driver.findElement(By.css(selector)) })
    .perform();
}
async function moveAway(driver) {
  const pill = await driver.findElement(By.css(".overlay-pill"));
  await driver.actions().move({ origin: pill }).move({ origin: "pointer", x: 400, y: 300 }).perform();
}

// A desktop whose app downloads models from the stand-in host, with the
// onboarding done, the dark theme and `settings`; close() ends it all.
async function startRecordingDesktop(settings = {}) {
  mkdirSync(SHOTS, { recursive: true });
  const modelHost = await startModelHost();
  const previousEndpoint = process.env.HF_ENDPOINT;
  process.env.HF_ENDPOINT = modelHost.url;
  const desktop = await startDesktop();
  const all = { onboarding_completed: "1", theme: "dark", ...settings };
  desktop.console(Object.entries(all).map(([key, value]) => ({ cmd: "set_setting", args: { key, value } })));
  return {
    desktop,
    modelHost,
    close() {
      desktop.stop();
      modelHost.close();
      if (previousEndpoint === undefined) delete process.env.HF_ENDPOINT;
      else process.env.HF_ENDPOINT = previousEndpoint;
    },
  };
}

describe("recording in the real app", () => {
  let setup;
  let desktop;
  let modelHost;
  let driver;

  before(async () => {
    setup = await startRecordingDesktop();
    ({ desktop, modelHost } = setup);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    setup?.close();
  });

  test("record, pause, resume and stop from the main window", async () => {
    driver = await desktop.session();
    await openMainPage(driver);
    await recordConsoleErrors(driver);
    const record = await driver.findElement(By.css(".record-button"));
    assert.equal(await record.getAttribute("title"), "New recording");

    await record.click();
    await waitFor(driver, "the indicator", () => exists(driver, ".recording-indicator.recording"));
    assert.equal(await record.getAttribute("title"), "Stop recording");
    await waitFor(
      driver,
      "the timer to count",
      async () => seconds(await text(driver, ".recording-indicator-time")) >= 2,
    );
    await saveScreenshot(driver, join(SHOTS, "recording-main.png"));
    const status = (await invoke(driver, "get_recording_status")).ok;
    assert.ok(status && !status.is_paused, JSON.stringify(status));
    const id = status.meeting_id;

    await driver.findElement(By.css('.indicator-button[title="Pause"]')).click();
    await waitFor(driver, "the paused indicator", () => exists(driver, ".recording-indicator.paused"));
    const pausedAt = await text(driver, ".recording-indicator-time");
    await saveScreenshot(driver, join(SHOTS, "recording-main-paused.png"));
    await sleep(2200);
    assert.equal(await text(driver, ".recording-indicator-time"), pausedAt, "the timer stands still while paused");
    assert.equal((await invoke(driver, "get_recording_status")).ok.is_paused, true);

    await driver.findElement(By.css('.indicator-button[title="Resume"]')).click();
    await waitFor(driver, "the indicator to record again", () => exists(driver, ".recording-indicator.recording"));
    await waitFor(
      driver,
      "the timer to go on",
      async () => seconds(await text(driver, ".recording-indicator-time")) > seconds(pausedAt),
    );

    await driver.findElement(By.css('.indicator-button[title="Stop recording"]')).click();
    await waitFor(driver, "the indicator to go", async () => !(await exists(driver, ".recording-indicator")));
    assert.equal(await record.getAttribute("title"), "New recording");

    const stopped = await coreMeeting(driver, id);
    await waitFor(
      driver,
      "the new meeting to be selected",
      async () => (await text(driver, '[role="option"][aria-selected="true"] .meeting-item-title')) === stopped.title,
    );
    assert.equal(await text(driver, "h1.detail-title"), stopped.title);
    // The stop started its transcription: one model request, held open.
    await waitFor(driver, "the transcription's model request", async () => modelHost.requests === 1);
    await waitFor(driver, "the detail to show the core's status", async () => {
      const core = await coreMeeting(driver, id);
      const shown = await driver.executeScript(
        `return [...document.querySelectorAll(".detail-meta > *")].find((e) => e.textContent.includes("Status"))?.textContent ?? ""`,
      );
      return core.status === "transcribing" && shown.includes("Transcribing");
    });
    assert.ok(stopped.duration_seconds >= 3, `duration ${stopped.duration_seconds}`);
    await sleep(500);
    assert.equal(modelHost.requests, 1, "exactly one transcribe_meeting");
    assert.deepEqual(
      (await consoleErrors(driver)).filter((line) => line.startsWith("Transcription failed:")),
      [],
    );
    await driver.quit();
    driver = undefined;
  });

  test("the overlay page records, the main window follows, and its stop transcribes once", async () => {
    driver = await desktop.session();
    await openMainPage(driver);
    const main = await driver.getWindowHandle();
    await recordConsoleErrors(driver);
    await driver.switchTo().newWindow("window");
    const overlay = await driver.getWindowHandle();
    await driver.get(OVERLAY_PAGE);
    await waitFor(driver, "the pill", () => exists(driver, ".overlay-pill"));
    await recordConsoleErrors(driver);
    const requestsBefore = modelHost.requests;

    // Idle: the logo alone, then the hovered pill with microphone and record.
    await stageOverlay(driver, true);
    await saveElementShot(driver, ".overlay-pill", "overlay-pill-idle.png");
    await stageOverlay(driver, false);
    await saveElementShot(driver, ".overlay-pill", "overlay-pill-idle-opaque.png");
    await hover(driver, ".pill-logo");
    await waitFor(driver, "the pill to widen", async () => (await pillWidth(driver)) === 118);
    await stageOverlay(driver, true);
    await saveElementShot(driver, ".overlay-pill", "overlay-pill-idle-hovered.png");

    await driver.findElement(By.css(".pill-record")).click();
    await waitFor(driver, "the pill's timer", () => exists(driver, ".pill-timer"));
    await driver.switchTo().window(main);
    await waitFor(driver, "the main window to follow the start", () =>
      exists(driver, ".recording-indicator.recording"),
    );
    await waitFor(
      driver,
      "the main timer to count",
      async () => seconds(await text(driver, ".recording-indicator-time")) >= 2,
    );

    await driver.switchTo().window(overlay);
    await hover(driver, ".pill-logo");
    await waitFor(driver, "the recording pill to widen", async () => (await pillWidth(driver)) === 176);
    await saveElementShot(driver, ".overlay-pill", "overlay-pill-recording-hovered.png");
    await driver.findElement(By.css('.pill-button[title="Pause"]')).click();
    await waitFor(driver, "the pill to show Resume", () => exists(driver, '.pill-button[title="Resume"]'));

    await driver.switchTo().window(main);
    await waitFor(driver, "the main window to follow the pause", () => exists(driver, ".recording-indicator.paused"));
    const pausedAt = await text(driver, ".recording-indicator-time");
    await sleep(2200);
    assert.equal(await text(driver, ".recording-indicator-time"), pausedAt, "the main timer stops");

    await driver.switchTo().window(overlay);
    await moveAway(driver);
    // Without the pointer the recording pill stays open: timer and Stop in sight.
    await driver.sleep(400);
    assert.equal(await pillWidth(driver), 176);
    assert.equal(await exists(driver, ".overlay-pill:not(.hovered) .pill-timer"), true);
    await saveElementShot(driver, ".overlay-pill", "overlay-pill-recording.png");
    // The logo opens the panel; the shots show it paused and recording.
    await driver.findElement(By.css(".pill-logo")).click();
    await waitFor(driver, "the panel", () => exists(driver, ".overlay-panel"));
    assert.equal(await text(driver, ".panel-paused"), "Paused");
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-paused.png");
    await driver.findElement(By.xpath('//button[normalize-space()="Resume"]')).click();
    await waitFor(driver, "the panel to record", () => exists(driver, ".panel-actions .stop"));
    await driver.switchTo().window(main);
    await waitFor(driver, "the main window to follow the resume", () =>
      exists(driver, ".recording-indicator.recording"),
    );
    await driver.switchTo().window(overlay);
    await stageOverlay(driver, false);
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-recording-opaque.png");
    await stageOverlay(driver, true);
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-recording.png");

    const id = (await invoke(driver, "get_recording_status")).ok.meeting_id;
    await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
    await waitFor(
      driver,
      "the panel to be idle",
      async () => (await driver.findElements(By.xpath('//button[normalize-space()="Record"]'))).length === 1,
    );
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-idle.png");

    await driver.switchTo().window(main);
    await waitFor(
      driver,
      "the main window to follow the stop",
      async () => !(await exists(driver, ".recording-indicator")),
    );
    await waitFor(driver, "the transcription's model request", async () => modelHost.requests === requestsBefore + 1);
    await waitFor(
      driver,
      "the core to transcribe",
      async () => (await coreMeeting(driver, id)).status === "transcribing",
    );
    await sleep(1500);
    assert.equal(modelHost.requests, requestsBefore + 1, "exactly one transcribe_meeting");
    assert.deepEqual(await consoleErrors(driver), [], "the main window transcribed nothing");
    await driver.switchTo().window(overlay);
    assert.deepEqual(
      (await consoleErrors(driver)).filter((line) => line.startsWith("Transcription failed:")),
      [],
    );
    await driver.quit();
    driver = undefined;
  });
});

// A call app holding the microphone: a recording stream on the test's sound
// server with the properties Zoom's own stream carries.
function startZoomCall() {
  return spawn(
    "parec",
    ["--property=application.process.binary=zoom", "--property=application.name=ZOOM VoiceEngine"],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
}

describe("recording that starts and stops with a call", () => {
  let setup;
  let desktop;
  let modelHost;
  let driver;
  let call;

  before(async () => {
    setup = await startRecordingDesktop({ auto_record: "record", auto_stop_seconds: "2" });
    ({ desktop, modelHost } = setup);
  });

  after(async () => {
    call?.kill("SIGTERM");
    await driver?.quit().catch(() => {});
    setup?.close();
  });

  test("the overlay says the call is recording by itself, and its end stops and transcribes it", async () => {
    driver = await desktop.session();
    await openMainPage(driver);
    await driver.switchTo().newWindow("window");
    await driver.get(OVERLAY_PAGE);
    await waitFor(driver, "the pill", () => exists(driver, ".overlay-pill"));
    await driver.findElement(By.css(".pill-logo")).click();
    await waitFor(driver, "the panel", () => exists(driver, ".overlay-panel"));

    call = startZoomCall();
    await waitFor(
      driver,
      "the automatic recording",
      async () => (await text(driver, ".panel-automatic")) !== null,
      15_000,
    );
    assert.equal(await text(driver, ".panel-automatic"), "Recording automatically");
    assert.deepEqual(
      await driver.executeScript(
        `return [...document.querySelectorAll(".panel-detected-name")].map((e) => e.textContent)`,
      ),
      ["Zoom"],
    );
    const status = (await invoke(driver, "get_recording_status")).ok;
    assert.equal(status.automatic, true, JSON.stringify(status));
    // The overlay has one look, whatever the theme: over a desktop, and opaque.
    await stageOverlay(driver, true);
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-automatic.png");
    await stageOverlay(driver, false);
    await saveElementShot(driver, ".overlay-panel", "overlay-panel-automatic-opaque.png");

    call.kill("SIGTERM");
    call = undefined;
    await waitFor(
      driver,
      "the panel to be idle",
      async () => (await driver.findElements(By.xpath('//button[normalize-space()="Record"]'))).length === 1,
      15_000,
    );
    assert.equal(await text(driver, ".panel-automatic"), null);
    const meeting = await coreMeeting(driver, status.meeting_id);
    assert.equal(meeting.title, "Zoom");
    await waitFor(driver, "the transcription's model request", async () => modelHost.requests === 1);
    await driver.quit();
    driver = undefined;
  });
});

describe("recording without a sound server", () => {
  let desktop;
  let driver;
  let previousServer;

  before(async () => {
    previousServer = process.env.PULSE_SERVER;
    process.env.PULSE_SERVER = "unix:/nonexistent/corvane-no-pulse";
    try {
      desktop = await startDesktop();
    } finally {
      process.env.PULSE_SERVER = previousServer;
    }
    desktop.console([{ cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } }]);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  test("a failed start shows the error notice with its text and the sound settings button", async () => {
    driver = await desktop.session();
    await openMainPage(driver);
    const refusal = await invoke(driver, "start_recording", { micDeviceId: null, captureSystemAudio: true });
    assert.ok(typeof refusal.rejected === "string" && refusal.rejected.length > 0, JSON.stringify(refusal));

    await driver.findElement(By.css(".record-button")).click();
    await waitFor(driver, "the error notice", () => exists(driver, ".recording-error-notice"));
    assert.equal(await text(driver, ".recording-error-text"), refusal.rejected);
    assert.equal(await text(driver, ".recording-error-notice button"), "Open Sound Settings");
    assert.equal(await exists(driver, ".recording-indicator"), false);
    await driver.executeScript(`document.querySelector(".recording-error-notice").scrollIntoView()`);
    await saveElementShot(driver, ".recording-error-notice", "recording-error-notice.png");
  });
});
