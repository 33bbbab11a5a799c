// Everyday use of the real app, as a new user meets it: the invitation to
// record with the devices that will be used, the sidebar's New recording
// button and Ctrl+R (with the test audio server), renaming and deleting a
// meeting (its WAV goes from the disk), and action items ticked before a
// restart and still ticked after it. Screenshots of each changed screen in
// both themes go to CORVANE_SCREENSHOTS.
//
// Tones are played into the test audio server's two sinks: "speakers" (what
// the others say) and "mic_feed" (what the microphone hears).
//
// Whisper model requests go to a local host that refuses them, so a stopped
// recording's transcription fails at once and its row shows the Failed chip.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import {
  APP,
  PAGE,
  SEED,
  exists,
  invoke,
  shootBothThemes as shootThemes,
  startDesktop,
  storedTime,
  texts,
  toneFile,
  waitFor,
} from "./support.mjs";

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
assert.ok(process.env.PULSE_SERVER, "run under tools/with-test-services.sh, which provides PULSE_SERVER");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");

function startRefusingModelHost() {
  const server = createServer((_, response) => response.writeHead(404).end());
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () =>
      ok({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }),
    );
  });
}

function play(file, sink) {
  const player = spawn("paplay", [`--device=${sink}`, file], { stdio: "ignore" });
  return new Promise((ok) => player.on("exit", ok));
}

const meter = (driver, side) =>
  driver.executeScript(
    `return Number(document.querySelector('.meeting-sidebar .level-meter[aria-label="' + arguments[0] + '"]')?.getAttribute("aria-valuenow") ?? -1)`,
    side,
  );

async function coreMeeting(driver, id) {
  const answer = await invoke(driver, "get_meeting", { id });
  assert.ok(!("rejected" in answer), JSON.stringify(answer));
  return answer.ok;
}

const shootBothThemes = (driver, name) => shootThemes(driver, (theme) => join(SHOTS, `everyday-${name}-${theme}.png`));

// Records for a moment from `start`, stops from the sidebar strip and
// waits until the core has given up transcribing it; the new meeting's id.
async function recordOnce(driver, start, during = () => driver.sleep(1500)) {
  await start();
  await waitFor(driver, "the sidebar strip", () => exists(driver, ".meeting-sidebar .recording-indicator.recording"));
  assert.equal(await exists(driver, ".new-recording-button"), false, "the strip takes the button's place");
  const id = (await invoke(driver, "get_recording_status")).ok.meeting_id;
  await during();
  await driver.findElement(By.css('.indicator-button[title="Stop recording"]')).click();
  await waitFor(driver, "the button to come back", () => exists(driver, ".new-recording-button"));
  await waitFor(driver, "the failed transcription", async () => (await coreMeeting(driver, id)).status === "failed");
  return id;
}

describe("everyday use", () => {
  let desktop;
  let driver;
  let modelHost;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    modelHost = await startRefusingModelHost();
    desktop = await startDesktop({ extraEnv: { HF_ENDPOINT: modelHost.url } });
    desktop.console([
      { cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } },
      { cmd: "set_setting", args: { key: "theme", value: "dark" } },
    ]);
    driver = await desktop.session();
    await driver.get(PAGE);
    await waitFor(driver, "the invitation", () => exists(driver, ".first-recording"));
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
    modelHost?.close();
  });

  test("with no meeting, the main pane invites the first recording and names the devices", async () => {
    await waitFor(driver, "the device names", () => exists(driver, ".first-recording-device"));
    const devices = await invoke(driver, "list_audio_devices");
    const named = (type) =>
      (devices.ok.find((d) => d.device_type === type && d.is_default) ?? devices.ok.find((d) => d.device_type === type))
        ?.name;
    assert.deepEqual(await texts(driver, ".first-recording-device dd"), [named("input"), named("output")]);
    assert.equal(
      await driver.findElement(By.css(".new-recording-button")).getAttribute("title"),
      "New recording (Ctrl+R)",
    );
    await shootBothThemes(driver, "first-recording");
  });

  test("the sidebar button and Ctrl+R each start a recording; the meters follow a tone on each side", async () => {
    const tone = toneFile(3);
    const meters = async () => {
      const others = play(tone, "speakers");
      await waitFor(driver, "the Others meter to move", async () => (await meter(driver, "Others")) > 40);
      assert.ok((await meter(driver, "You")) < 20, "the microphone hears nothing yet");
      await shootBothThemes(driver, "recording-strip");
      await others;
      const you = play(tone, "mic_feed");
      await waitFor(driver, "the You meter to move", async () => (await meter(driver, "You")) > 40);
      await you;
    };
    const first = await recordOnce(driver, () => driver.findElement(By.css(".new-recording-button")).click(), meters);
    const second = await recordOnce(driver, () =>
      driver.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform(),
    );
    assert.notEqual(first, second);
    await waitFor(driver, "both rows", async () => (await texts(driver, ".meeting-item")).length === 2);
    await waitFor(driver, "the Failed chips", async () => (await texts(driver, ".row-chip-failed")).length === 2);
    assert.equal(await driver.executeScript(`return location.href`), PAGE, "Ctrl+R never reloads the page");
  });

  test("a meeting is renamed in its header, and search finds the new title", async () => {
    await driver.findElement(By.css(".detail-title-button")).click();
    const field = await driver.findElement(By.css(".detail-title-field"));
    // One call per chord: a modifier held into the typing would turn letters into shortcuts.
    await field.sendKeys(Key.chord(Key.CONTROL, "a"));
    await field.sendKeys("Budget review", Key.ENTER);
    await waitFor(
      driver,
      "the new title",
      async () => (await texts(driver, "h1.detail-title")).join() === "Budget review",
    );
    assert.ok((await texts(driver, ".meeting-item-title")).includes("Budget review"));
    const found = await invoke(driver, "search_meetings", { query: "budget" });
    assert.deepEqual(
      found.ok.map((result) => result.title),
      ["Budget review"],
    );
    await driver.findElement(By.css('button[aria-label="More actions"]')).click();
    await shootBothThemes(driver, "meeting-menu");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  test("deleting a meeting after the confirmation removes its row and its WAV", async () => {
    const status = await invoke(driver, "list_meetings");
    const shown = status.ok.find((meeting) => meeting.title === "Budget review");
    assert.ok(shown.audio_path && existsSync(shown.audio_path), `the WAV is on disk: ${shown.audio_path}`);

    await driver.findElement(By.css('button[aria-label="More actions"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitem"][contains(., "Delete meeting")]')).click();
    await waitFor(driver, "the confirmation", () => exists(driver, '[role="alertdialog"]'));
    assert.match((await texts(driver, '[role="alertdialog"]'))[0], /recording file/);
    await shootBothThemes(driver, "delete-confirmation");
    await driver.findElement(By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Delete"]')).click();

    await waitFor(driver, "the row to go", async () => (await texts(driver, ".meeting-item")).length === 1);
    assert.equal(await coreMeeting(driver, shown.id), null);
    assert.equal(existsSync(shown.audio_path), false, "the WAV is gone from the disk");
    assert.deepEqual((await invoke(driver, "search_meetings", { query: "budget" })).ok, []);

    // The last one goes with the Delete key in the list.
    const last = (await invoke(driver, "list_meetings")).ok[0];
    await driver.findElement(By.css(".meeting-list")).click();
    await driver.actions().sendKeys(Key.DELETE).perform();
    await driver.findElement(By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Delete"]')).click();
    await waitFor(driver, "the invitation again", () => exists(driver, ".first-recording"));
    assert.equal(existsSync(last.audio_path), false);
  });
});

describe("action items", () => {
  let desktop;
  let driver;
  let roadmapId;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    desktop = await startDesktop();
    [roadmapId] = desktop.seed([
      {
        title: "Roadmap",
        created_at: storedTime(0, 9, 30),
        duration_seconds: 95,
        status: "complete",
        wav_seconds: 2,
        transcript: [{ speaker: "You", start_ms: 0, end_ms: 1500, content: "Search first, export next." }],
        action_items: [
          { description: "Draft the search design", assignee: "Ana", completed: false },
          { description: "Collect export formats", assignee: null, completed: false },
        ],
      },
      { title: null, created_at: storedTime(1, 15), duration_seconds: 30, status: "failed" },
    ]);
    desktop.console([
      { cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } },
      { cmd: "set_setting", args: { key: "theme", value: "dark" } },
    ]);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  const openRoadmapItems = async () => {
    driver = await desktop.session();
    await driver.get(PAGE);
    await waitFor(driver, "the rows", async () => (await texts(driver, ".meeting-item")).length === 2);
    await driver.findElement(By.xpath('//*[@role="option"][.//*[text()="Roadmap"]]')).click();
    await waitFor(driver, "the meeting", async () => (await texts(driver, "h1.detail-title")).join() === "Roadmap");
    await showItems();
  };
  const showItems = async () => {
    await driver.findElement(By.xpath('//*[@role="tab"][normalize-space()="Action Items"]')).click();
    await waitFor(driver, "the items", () => exists(driver, '.action-check[role="checkbox"]'));
  };
  const ticks = () =>
    driver.executeScript(
      `return [...document.querySelectorAll(".action-check")].map((e) => e.getAttribute("aria-checked"))`,
    );

  test("an untitled meeting reads Untitled meeting, and rows carry time and chips", async () => {
    await openRoadmapItems();
    assert.deepEqual(await texts(driver, ".meeting-item-title"), ["Roadmap", "Untitled meeting"]);
    assert.deepEqual(await texts(driver, ".row-chip"), ["Failed"]);
    const times = await texts(driver, ".meeting-item-time");
    assert.ok(
      times.every((time) => /^\d{1,2}:\d{2} [AP]M$/.test(time)),
      times.join(),
    );
  });

  test("a ticked action item stays ticked after a restart", async () => {
    await showItems();
    await driver.findElement(By.css('.action-check[aria-label="Collect export formats"]')).click();
    await waitFor(driver, "the tick", async () => (await ticks()).join() === "false,true");
    await driver.findElement(By.css('button[aria-label="Forward 15 seconds"]')).click();
    await driver.findElement(By.css(".player-rate")).click();
    assert.deepEqual(await texts(driver, ".player-rate"), ["1.5×"]);
    await shootBothThemes(driver, "action-items-player");
    await driver.quit();

    await openRoadmapItems();
    assert.equal((await ticks()).join(), "false,true");
    const markdown = await invoke(driver, "export_meeting", { id: roadmapId, format: "markdown" });
    assert.match(markdown.ok.content, /- \[x\] Collect export formats/);
    assert.match(markdown.ok.content, /- \[ \] Draft the search design \(Ana\)/);
  });

  test("the settings dialog's General section switches notifications", async () => {
    await driver.findElement(By.css('.rail-button[aria-label="Settings"]')).click();
    const SWITCH = '[role="switch"][aria-label="Notifications"]';
    const checked = () =>
      driver.executeScript(`return document.querySelector(arguments[0])?.getAttribute("aria-checked") ?? null`, SWITCH);
    await waitFor(driver, "the General section", async () => (await checked()) === "true");
    await driver.findElement(By.css(SWITCH)).click();
    await waitFor(driver, "the switch to turn off", async () => (await checked()) === "false");
    assert.equal((await invoke(driver, "get_setting", { key: "notifications_enabled" })).ok, "0");
    await driver.findElement(By.css(SWITCH)).click();
    await waitFor(driver, "the switch to turn on", async () => (await checked()) === "true");
    assert.equal((await invoke(driver, "get_setting", { key: "notifications_enabled" })).ok, "1");
  });
});
