// The live transcript in the real app, with the test audio server: speech
// made by espeak-ng is played into the microphone while a recording runs,
// and the words show in the recording meeting's Transcript tab (kept while
// another meeting is looked at) and in the overlay panel's caption; at stop
// the stored transcript takes their place. The generated tiny Whisper model
// (random weights) transcribes nonsense, which is enough: what is checked is
// that segments arrive, where they show and when. Screenshots of the tab in
// both themes and of the panel go to CORVANE_SCREENSHOTS.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import {
  APP,
  PAGE,
  SEED,
  exists,
  invoke,
  saveElementShot,
  shootBothThemes,
  stageOverlay,
  startDesktop,
  storedTime,
  texts,
  waitFor,
} from "./support.mjs";

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
assert.ok(process.env.PULSE_SERVER, "run under tools/with-test-services.sh, which provides PULSE_SERVER");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");
const OVERLAY_PAGE = `${PAGE}?overlay=true`;

// A few sentences with pauses between them, as a WAV the sound server plays.
function speechFile() {
  const path = join(mkdtempSync(join(tmpdir(), "corvane-speech-")), "speech.wav");
  const lines = [
    "Good morning everyone, thanks for joining.",
    "Let us start with the budget for the next quarter.",
    "We agreed to ship the new release on Friday.",
  ];
  execFileSync("espeak-ng", ["-v", "en-us", "-s", "150", "-g", "40", "-w", path, lines.join(" ")]);
  return path;
}

// Plays the file into the microphone over and over until stopped.
function keepSpeaking(file) {
  let player = null;
  let speaking = true;
  const next = () => {
    if (!speaking) return;
    player = spawn("paplay", ["--device=mic_feed", file], { stdio: "ignore" });
    player.on("exit", next);
  };
  next();
  return () => {
    speaking = false;
    player?.kill("SIGTERM");
  };
}

// Rows are windowed: only those near the view are in the page. Following
// the end, the last one there is the newest: its index + 1 is the count.
const rowsUpToNewest = (driver) =>
  driver.executeScript(
    `return Math.max(0, ...[...document.querySelectorAll(".transcript-row")].map((row) => Number(row.dataset.index) + 1))`,
  );

// Drafts follow the final segments and may be replaced by fewer of them;
// the final ones only grow. The first draft's index is their count.
async function finalRowsUpToNewest(driver) {
  const firstDraft = await driver.executeScript(
    `const row = document.querySelector(".transcript-row.draft"); return row ? Number(row.dataset.index) : null`,
  );
  return firstDraft ?? rowsUpToNewest(driver);
}

async function select(driver, title) {
  await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="${title}"]]`)).click();
  await waitFor(driver, `${title} to show`, async () => (await texts(driver, "h1.detail-title")).join() === title);
}

describe("the live transcript", () => {
  let desktop;
  let driver;
  let stopSpeaking = () => {};

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    desktop = await startDesktop();
    desktop.seed([
      {
        title: "Earlier sync",
        created_at: storedTime(1, 9),
        duration_seconds: 4,
        status: "complete",
        transcript: [{ speaker: "Other", start_ms: 0, end_ms: 3000, content: "This one was transcribed yesterday." }],
      },
    ]);
    execFileSync(SEED, ["--whisper-model", "tiny"], { env: desktop.env });
    const settings = {
      onboarding_completed: "1",
      theme: "dark",
      whisper_model: "tiny",
      live_transcription: "1",
      ai_enabled: "0",
    };
    desktop.console(Object.entries(settings).map(([key, value]) => ({ cmd: "set_setting", args: { key, value } })));
    driver = await desktop.session();
    await driver.get(PAGE);
    await waitFor(driver, "the meeting list", () => exists(driver, ".meeting-item"));
  });

  after(async () => {
    stopSpeaking();
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  test("words said during a recording show in its Transcript tab and the overlay's caption, then the stored transcript", async () => {
    const main = await driver.getWindowHandle();
    await driver.switchTo().newWindow("window");
    const overlay = await driver.getWindowHandle();
    await driver.get(OVERLAY_PAGE);
    await waitFor(driver, "the pill", () => exists(driver, ".overlay-pill"));
    await driver.switchTo().window(main);

    await driver.findElement(By.css(".record-button")).click();
    await waitFor(driver, "the recording", () => exists(driver, ".recording-indicator.recording"));
    const id = (await invoke(driver, "get_recording_status")).ok.meeting_id;
    const title = (await invoke(driver, "get_meeting", { id })).ok.title;
    await waitFor(driver, "the recording's row", async () =>
      (await texts(driver, ".meeting-item-title")).includes(title),
    );
    await select(driver, title);
    assert.deepEqual(await texts(driver, '[role="tab"][aria-selected="true"]'), ["Transcript"]);
    assert.ok(await exists(driver, ".transcript-listening"), "Listening… before the first words");
    stopSpeaking = keepSpeaking(speechFile());

    await waitFor(driver, "the first live segments", async () => (await rowsUpToNewest(driver)) >= 2, 120_000);
    assert.ok(await exists(driver, ".transcript-listening"), "still listening");
    const elapsedMs = (await invoke(driver, "get_recording_status")).ok.elapsed_seconds * 1000;
    const times = await driver.executeScript(
      `return [...document.querySelectorAll(".transcript-row .transcript-time")].map((e) => e.textContent)`,
    );
    for (const time of times) {
      const [minutes, seconds] = time.split(":").map(Number);
      assert.ok((minutes * 60 + seconds) * 1000 <= elapsedMs, `${time} lies within the ${elapsedMs} ms recorded`);
    }
    await shootBothThemes(driver, (theme) => join(SHOTS, `live-transcript-${theme}.png`));

    // Looked away and back during the recording, the words are all still there.
    const seen = await finalRowsUpToNewest(driver);
    await select(driver, "Earlier sync");
    assert.deepEqual(await texts(driver, ".transcript-row"), ["00:00OtherThis one was transcribed yesterday."]);
    assert.equal(await exists(driver, ".transcript-listening"), false);
    await select(driver, title);
    await waitFor(driver, "the newest words again", async () => (await rowsUpToNewest(driver)) >= seen);

    await driver.switchTo().window(overlay);
    await driver.findElement(By.css(".pill-logo")).click();
    await waitFor(driver, "the panel", () => exists(driver, ".overlay-panel"));
    await waitFor(driver, "the caption", async () => (await texts(driver, ".panel-caption-line")).length > 0, 30_000);
    const speakers = await texts(driver, ".panel-caption-speaker");
    assert.ok(speakers.length > 0 && speakers.every((speaker) => ["You", "Other"].includes(speaker)), `${speakers}`);
    await stageOverlay(driver, true);
    await saveElementShot(driver, ".overlay-panel", join(SHOTS, "live-overlay-caption.png"));
    await stageOverlay(driver, false);
    await saveElementShot(driver, ".overlay-panel", join(SHOTS, "live-overlay-caption-opaque.png"));

    stopSpeaking();
    await driver.findElement(By.xpath('//button[normalize-space()="Stop"]')).click();
    await waitFor(
      driver,
      "the panel to be idle",
      async () => (await driver.findElements(By.xpath('//button[normalize-space()="Record"]'))).length === 1,
    );
    assert.equal(await exists(driver, ".panel-caption"), false, "no caption without a recording");

    await driver.switchTo().window(main);
    // The core transcribes what is left after the last live utterance and
    // stores the whole; the tab then shows what is stored.
    let stored = [];
    await waitFor(
      driver,
      "the stored transcript",
      async () => {
        const detail = (await invoke(driver, "get_meeting_detail", { id })).ok;
        stored = detail.transcript;
        return detail.meeting.status === "complete" && stored.length > 0;
      },
      60_000,
    );
    assert.ok(
      stored.length >= seen,
      `the stored transcript (${stored.length}) holds the final live segments (${seen})`,
    );
    await waitFor(driver, "the listening marker to go", async () => !(await exists(driver, ".transcript-listening")));
    await driver.executeScript(`document.querySelector(".transcript-scroll").scrollTop = 0`);
    const first = `${stored[0].speaker ?? ""}${stored[0].content}`;
    await waitFor(
      driver,
      "the stored rows",
      async () => (await texts(driver, ".transcript-row .transcript-text"))[0] === first,
    );
  });
});
