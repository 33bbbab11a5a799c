// The meeting browser in the real app: a data folder with meetings of
// several days, transcripts, summaries, action items and a real WAV, read
// through the page as a person would see it; then a re-transcription whose
// Whisper model cannot be had, from its progress bar to its failure panel;
// then a long meeting transcribed for real, its bar moving to the end.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { APP, PAGE, SEED, invoke, saveScreenshot, startDesktop, startStreamingOllama, storedTime } from "./support.mjs";

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");

const planning = {
  title: "Quarterly planning",
  created_at: storedTime(0, 9, 30),
  duration_seconds: 3725,
  status: "complete",
  wav_seconds: 4,
  transcript: [
    { speaker: "You", start_ms: 0, end_ms: 4200, content: "Let's start with the roadmap for next quarter." },
    {
      speaker: "Other",
      start_ms: 4200,
      end_ms: 9100,
      content: "I think search should come first, people keep asking.",
    },
    { speaker: "You", start_ms: 61_000, end_ms: 64_000, content: "Agreed. Export can follow in the same release." },
  ],
  // Within the 4 s recording: the lanes are drawn against the media's length.
  speaker_runs: [
    { start_ms: 0, end_ms: 1800, speaker: "You" },
    { start_ms: 2000, end_ms: 3600, speaker: "Other" },
    { start_ms: 3600, end_ms: 3900, speaker: "Both" },
  ],
  summary: {
    overview: "The team agreed on the order of the next quarter's work: search first, then export.",
    key_points: ["Search is the most requested feature", "Export follows in the same release"],
    decisions: ["Ship search before export"],
  },
  action_items: [
    { description: "Draft the search design", assignee: "Ana", completed: false },
    { description: "Collect export formats", assignee: null, completed: true },
  ],
};

const fixture = [
  planning,
  {
    title: "One-on-one",
    created_at: storedTime(1, 15),
    duration_seconds: 125,
    status: "complete",
    summary: { overview: "A short check-in.", key_points: [], decisions: [] },
  },
  { title: "Design review", created_at: storedTime(3, 11), duration_seconds: 42, status: "failed" },
  { title: "Kick-off", created_at: storedTime(40, 10), duration_seconds: null, status: "complete" },
];

const text = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);

async function waitForText(driver, selector, expected) {
  await driver
    .wait(async () => (await text(driver, selector)).join("|") === expected, 5000)
    .catch(async () => {
      assert.equal((await text(driver, selector)).join("|"), expected, selector);
    });
}

async function select(driver, title) {
  await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="${title}"]]`)).click();
  await waitForText(driver, "h1.detail-title", title);
}

// A desktop with `meetings` seeded and `settings` set (onboarding is done),
// after `prepare` has run on its data folder; the main window open on the
// meeting list. Also gives the seeded meetings' ids, in order.
async function openWithMeetings(meetings, settings, { extraEnv = {}, prepare = () => {} } = {}) {
  mkdirSync(SHOTS, { recursive: true });
  const desktop = await startDesktop({ extraEnv });
  const ids = desktop.seed(meetings);
  prepare(desktop);
  desktop.console(
    Object.entries({ onboarding_completed: "1", ...settings }).map(([key, value]) => ({
      cmd: "set_setting",
      args: { key, value },
    })),
  );
  const driver = await desktop.session();
  await driver.get(PAGE);
  await driver.wait(async () => (await text(driver, ".meeting-item")).length === meetings.length, 10_000);
  return { desktop, driver, ids };
}

// Re-transcribe the shown meeting, confirming in the dialog.
async function retranscribe(driver) {
  await driver.findElement(By.css("button[title='Re-transcribe']")).click();
  await driver.findElement(By.xpath(`//*[@role="alertdialog"]//button[normalize-space()="Re-transcribe"]`)).click();
}

const tab = (driver, label) => driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="${label}"]`)).click();

describe("the meeting browser", () => {
  let desktop;
  let driver;
  let ids;

  before(async () => {
    ({ desktop, driver, ids } = await openWithMeetings(fixture, { theme: "dark" }));
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  test("lists the meetings grouped by day, newest first", async () => {
    const month = new Date(Date.now() - 40 * 86_400_000).toLocaleDateString("en-US", {
      month: "long",
      year: "numeric",
    });
    assert.deepEqual(await text(driver, ".meeting-group-label"), ["Today", "Yesterday", "Previous 7 days", month]);
    assert.deepEqual(await text(driver, ".meeting-item-title"), [
      "Quarterly planning",
      "One-on-one",
      "Design review",
      "Kick-off",
    ]);
    assert.deepEqual(await text(driver, ".meeting-item-duration"), ["1h 2m", "2m", "42s", "—"]);
    assert.deepEqual(await text(driver, ".empty-detail-title"), ["Select a meeting"]);
  });

  test("shows a meeting's transcript, summary and action items", async () => {
    await select(driver, "Quarterly planning");
    assert.deepEqual(await text(driver, ".meta-item dd"), [
      await driver.executeScript(
        `const d = new Date(arguments[0].replace(" ", "T") + "Z");
         return d.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" }) + " at " +
           d.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });`,
        planning.created_at,
      ),
      "1h 2m",
      "Complete",
    ]);
    assert.deepEqual(await text(driver, ".transcript-row"), [
      "00:00YouLet's start with the roadmap for next quarter.",
      "00:04OtherI think search should come first, people keep asking.",
      "01:01YouAgreed. Export can follow in the same release.",
    ]);
    await saveScreenshot(driver, join(SHOTS, "main-dark-transcript.png"));

    await tab(driver, "Summary");
    assert.deepEqual(await text(driver, ".section-heading"), ["Overview", "Key Points", "Decisions"]);
    assert.deepEqual(await text(driver, ".decisions li"), ["Ship search before export"]);
    await saveScreenshot(driver, join(SHOTS, "main-dark-summary.png"));

    await tab(driver, "Action Items");
    assert.deepEqual(await text(driver, ".action-item"), [
      "Draft the search designAssigned to Ana",
      "Collect export formats",
    ]);
    assert.deepEqual(
      await driver.executeScript(
        `return [...document.querySelectorAll(".action-check")].map((e) => e.classList.contains("done"))`,
      ),
      [false, true],
    );

    // The chosen tab stays when moving to a meeting without decisions or audio.
    await select(driver, "One-on-one");
    assert.deepEqual(await text(driver, '[role="tab"][aria-selected="true"]'), ["Action Items"]);
    await tab(driver, "Summary");
    assert.deepEqual(await text(driver, ".section-heading"), ["Overview", "Key Points"]);
    assert.deepEqual(await text(driver, ".audio-player"), []);
    assert.deepEqual(await text(driver, "button[title='Re-transcribe']"), []);
    await tab(driver, "Transcript");
  });

  test("the arrow keys and Enter move through the list", async () => {
    await select(driver, "One-on-one");
    const list = await driver.findElement(By.css('[role="listbox"]'));
    await list.sendKeys("\uE015", "\uE015", "\uE007"); // ArrowDown twice, Enter
    await waitForText(driver, "h1.detail-title", "Kick-off");
  });

  test("plays the recording through the recordings server and seeks", async () => {
    await select(driver, "Quarterly planning");
    await driver.findElement(By.css("button[title='Play']")).click();
    await driver.wait(
      () => driver.executeScript(`return document.querySelector("audio").currentTime > 0.3`),
      8000,
      "playback did not advance",
    );
    const audio = await driver.executeScript(
      `const a = document.querySelector("audio"); return { src: a.currentSrc, duration: a.duration }`,
    );
    assert.match(audio.src, /^http:\/\/127\.0\.0\.1:\d+\//);
    assert.ok(Math.abs(audio.duration - 4) < 0.1, `duration ${audio.duration}`);
    assert.equal(
      await driver.executeScript(`return document.querySelector(".player-time").textContent.endsWith("/ 0:04")`),
      true,
    );

    // A click at three quarters of the track seeks to 3 s of the 4 s recording.
    await driver.findElement(By.css("button[title='Pause']")).click();
    const track = await driver.findElement(By.css(".player-track"));
    const { width } = await track.getRect();
    await driver
      .actions()
      .move({ origin: track, x: Math.round(width / 4), y: 0 })
      .click()
      .perform();
    const position = await driver.executeScript(`return document.querySelector("audio").currentTime`);
    assert.ok(Math.abs(position - 3) < 0.15, `seeked to ${position}`);
    await saveScreenshot(driver, join(SHOTS, "main-dark-player.png"));
  });

  test("draws who spoke when under the player, and a click on a lane seeks there", async () => {
    await select(driver, "Quarterly planning");
    assert.deepEqual(await invoke(driver, "get_speaker_timeline", { id: ids[0] }), {
      ok: { runs: planning.speaker_runs },
    });

    // Bars as [left, width] percents of the 4 s recording; "Both" shows in each lane.
    const lanes = () =>
      driver.executeScript(`
        return [...document.querySelectorAll(".speaker-lane")].map((lane) => ({
          speaker: lane.dataset.speaker,
          bars: [...lane.querySelectorAll(".speaker-lane-bar")].map((bar) =>
            [parseFloat(bar.style.left).toFixed(1), parseFloat(bar.style.width).toFixed(1)]),
          position: parseFloat(lane.querySelector(".speaker-lane-position").style.left),
        }));`);
    await driver.wait(async () => (await lanes()).length === 2, 5000, "the lanes");
    await driver.wait(
      async () => (await lanes())[0].bars.length === 2,
      5000,
      "the lanes drawn against the media's length",
    );
    const drawn = await lanes();
    assert.deepEqual(
      drawn.map(({ speaker, bars }) => ({ speaker, bars })),
      [
        {
          speaker: "You",
          bars: [
            ["0.0", "45.0"],
            ["90.0", "7.5"],
          ],
        },
        { speaker: "Other", bars: [["50.0", "47.5"]] },
      ],
    );

    // A click a quarter of the way along the Other lane plays from 1 s.
    const lane = await driver.findElement(By.css('.speaker-lane[data-speaker="Other"]'));
    const { width } = await lane.getRect();
    await driver
      .actions()
      .move({ origin: lane, x: -Math.round(width / 4), y: 0 })
      .click()
      .perform();
    const position = await driver.executeScript(`return document.querySelector("audio").currentTime`);
    assert.ok(Math.abs(position - 1) < 0.15, `seeked to ${position}`);
    await driver.wait(
      async () => Math.abs((await lanes())[0].position - 25) < 4,
      5000,
      "the play position on the lanes",
    );
    await saveScreenshot(driver, join(SHOTS, "main-dark-speaker-lanes.png"));
  });

  test("follows the theme setting, in light and dark", async () => {
    assert.equal(await driver.executeScript(`return document.documentElement.dataset.theme`), "dark");
    const background = () => driver.executeScript(`return getComputedStyle(document.body).backgroundColor`);
    assert.equal(await background(), "rgb(10, 10, 10)");
    await invoke(driver, "set_setting", { key: "theme", value: "light" });
    await driver.navigate().refresh();
    await driver.wait(async () => (await text(driver, ".meeting-item")).length === 4, 10_000);
    assert.equal(await driver.executeScript(`return document.documentElement.dataset.theme`), "light");
    assert.equal(await background(), "rgb(238, 241, 245)");
    await select(driver, "Quarterly planning");
    await tab(driver, "Summary");
    await saveScreenshot(driver, join(SHOTS, "main-light-summary.png"));
    await tab(driver, "Transcript");
    await driver.wait(async () => (await text(driver, ".speaker-lane")).length === 2, 5000, "the lanes in light");
    await saveScreenshot(driver, join(SHOTS, "main-light-transcript.png"));
  });
});

// Stands in for the Whisper model host (HF_ENDPOINT): each model request is
// held open, so the run stays at its start for as long as the test looks,
// until `refuse` answers every held one with 404.
function startModelHost() {
  const held = [];
  const host = { requests: 0, url: "" };
  const server = createServer((request, response) => {
    if (!request.url.endsWith(".bin")) return response.writeHead(404).end();
    host.requests += 1;
    held.push(response);
  });
  host.refuse = () => {
    for (const response of held.splice(0)) response.writeHead(404).end();
  };
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () => {
      host.url = `http://127.0.0.1:${server.address().port}`;
      host.close = () => {
        for (const response of held.splice(0)) response.destroy();
        server.closeAllConnections?.();
        server.close();
      };
      ok(host);
    });
  });
}

describe("a re-transcription that fails", () => {
  let desktop;
  let driver;
  let modelHost;

  const retro = {
    title: "Retro",
    created_at: storedTime(0, 11),
    duration_seconds: 3,
    status: "complete",
    wav_seconds: 3,
    transcript: [{ speaker: "You", start_ms: 0, end_ms: 2500, content: "What went well this sprint?" }],
    summary: { overview: "A short retrospective.", key_points: ["Releases went well"], decisions: [] },
  };

  // The bar's value and name, the percent beside it and the banner's sentence.
  const banner = () =>
    driver.executeScript(`
      const bar = document.querySelector('.detail-banner [role="progressbar"]');
      return {
        status: document.querySelector('.detail-banner [role="status"]')?.textContent ?? null,
        label: bar?.getAttribute("aria-label") ?? null,
        now: bar?.getAttribute("aria-valuenow") ?? null,
        percent: document.querySelector(".detail-banner-percent")?.textContent ?? null,
      };`);
  const alertText = () => driver.executeScript(`return document.querySelector('[role="alert"]')?.textContent ?? null`);
  // Switches the theme and lets its colour transitions finish before a screenshot.
  const setTheme = async (theme) => {
    await driver.executeScript(
      `window.dispatchEvent(new CustomEvent("theme-changed", { detail: arguments[0] }))`,
      theme,
    );
    await driver.sleep(400);
  };

  before(async () => {
    modelHost = await startModelHost();
    ({ desktop, driver } = await openWithMeetings(
      [retro],
      { theme: "dark", whisper_model: "tiny" },
      { extraEnv: { HF_ENDPOINT: modelHost.url } },
    ));
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
    modelHost?.close();
  });

  test("shows the run's progress bar, then the reason with Try again, keeping the old transcript", async () => {
    await select(driver, "Retro");
    await retranscribe(driver);

    // Started: the model request is held, so the bar waits at 0 with no percent.
    await driver.wait(async () => modelHost.requests === 1, 10_000, "the run's model request");
    await driver.wait(async () => (await banner()).status === "Transcribing audio...", 5000, "the transcribing banner");
    assert.deepEqual(await banner(), {
      status: "Transcribing audio...",
      label: "Transcription progress",
      now: "0",
      percent: "",
    });
    await saveScreenshot(driver, join(SHOTS, "main-dark-transcribing.png"));
    await setTheme("light");
    await saveScreenshot(driver, join(SHOTS, "main-light-transcribing.png"));
    await setTheme("dark");

    modelHost.refuse();
    await driver.wait(async () => (await alertText()) !== null, 10_000, "the failure panel");
    assert.match(await alertText(), /Couldn't transcribe this meeting/);
    assert.match(await alertText(), /Model download request failed/);
    assert.deepEqual(await text(driver, ".detail-banner"), []);
    // The failed run left what the meeting had.
    assert.deepEqual(await text(driver, ".transcript-row"), ["00:00YouWhat went well this sprint?"]);
    await waitForText(driver, ".meta-item:last-child dd", "Complete");
    await saveScreenshot(driver, join(SHOTS, "main-dark-transcription-failed.png"));
    await setTheme("light");
    await saveScreenshot(driver, join(SHOTS, "main-light-transcription-failed.png"));
    await setTheme("dark");

    // Try again runs transcribe_meeting once more: a new start dismisses the panel.
    await driver.findElement(By.xpath(`//*[@role="alert"]//button[normalize-space()="Try again"]`)).click();
    await driver.wait(async () => modelHost.requests === 2, 10_000, "the second run's model request");
    await driver.wait(async () => (await banner()).status === "Transcribing audio...", 5000, "the second run's banner");
    assert.equal(await alertText(), null);
    modelHost.refuse();
    await driver.wait(
      async () => /Model download request failed/.test((await alertText()) ?? ""),
      10_000,
      "the second failure",
    );
    assert.equal(modelHost.requests, 2, "one model request per run");
  });
});

describe("a long meeting's re-transcription", () => {
  let desktop;
  let driver;

  // More than one of Whisper's 30-second windows, so the run reports
  // percents between its start and its end. The generated model's nonsense
  // sets where each window ends: on this recording it moves in a few long
  // steps, while longer ones can take it through hundreds of short ones.
  const townHall = {
    title: "Town hall",
    created_at: storedTime(0, 14),
    duration_seconds: 90,
    status: "complete",
    wav_seconds: 90,
    transcript: [{ speaker: "Other", start_ms: 0, end_ms: 4000, content: "Welcome, everyone." }],
  };

  before(async () => {
    ({ desktop, driver } = await openWithMeetings(
      [townHall],
      { whisper_model: "tiny", ai_enabled: "0" },
      { prepare: (opened) => execFileSync(SEED, ["--whisper-model", "tiny"], { env: opened.env }) },
    ));
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  test("the bar follows Whisper to the end and the new transcript replaces the old", async () => {
    await select(driver, "Town hall");
    await retranscribe(driver);

    // Every value the bar shows while the run lasts, as the page paints it.
    const seen = [];
    let shot = false;
    await driver.wait(
      async () => {
        const bar = await driver.executeScript(`
          const bar = document.querySelector('.detail-banner [role="progressbar"]');
          return bar && {
            now: Number(bar.getAttribute("aria-valuenow")),
            percent: document.querySelector(".detail-banner-percent")?.textContent ?? "",
          };`);
        if (bar && seen.at(-1)?.now !== bar.now) seen.push(bar);
        if (bar && bar.now > 0 && bar.now < 100 && !shot) {
          shot = true;
          await saveScreenshot(driver, join(SHOTS, "main-light-transcribing-progress.png"));
        }
        return seen.length > 0 && !bar;
      },
      240_000,
      "the run to end",
    );
    const values = seen.map((bar) => bar.now);
    assert.ok(
      values.some((now) => now > 0 && now < 100),
      `a percent between start and end: ${values}`,
    );
    assert.deepEqual(
      values,
      [...values].sort((a, b) => a - b),
      "the bar only moves forward",
    );
    for (const bar of seen.filter((bar) => bar.now > 0)) assert.equal(bar.percent, `${bar.now}%`);

    await waitForText(driver, ".meta-item:last-child dd", "Complete");
    const rows = await text(driver, ".transcript-row");
    assert.ok(rows.length > 0 && !rows.includes("00:00OtherWelcome, everyone."), `the new transcript: ${rows}`);
  });
});

// An Ollama whose model holds 8,192 tokens and streams each answer over about
// a second, as a slow local model does. It answers a part's request with
// notes and the final request with a summary, each naming the marker words
// ("opening", "halfway", "closing") it read, so the summary shows whether
// the whole meeting reached it.
async function startOllama() {
  const parts = new Set();
  const markersIn = (text) => ["opening", "halfway", "closing"].filter((marker) => text.includes(marker));
  const answerTo = (system, user) => {
    const part = /^Meeting transcript, part (\d+) of (\d+)/.exec(user);
    if (part) parts.add(Number(part[1]));
    if (part || system.includes("Combine them")) {
      const points = markersIn(user).map((marker) => ({ time: "00:00", text: marker }));
      return { summary: "Notes of a part.", key_points: points, decisions: [], action_items: [] };
    }
    return {
      title: "All-hands, whole",
      summary: "The all-hands went from its opening through the halfway review to its closing.",
      key_points: markersIn(user).map((marker) => `The ${marker} of the meeting`),
      decisions: [],
      action_items: [],
    };
  };
  const ollama = await startStreamingOllama((system, user) => JSON.stringify(answerTo(system, user)));
  return Object.assign(ollama, { parts });
}

// An hour of talk: a segment every six seconds, two speakers in turn, with
// "opening", "halfway" and "closing" at the start, middle and end.
function hourOfTalk() {
  const words = "so we need to check the numbers for next week and then talk with the team about it".split(" ");
  const segments = [];
  for (let index = 0; index < 600; index += 1) {
    const content = Array.from({ length: 15 }, (_, at) => words[(index + at) % words.length]);
    if (index === 0) content[0] = "opening";
    if (index === 300) content[0] = "halfway";
    if (index === 599) content[14] = "closing";
    segments.push({
      speaker: index % 2 ? "Other" : "You",
      start_ms: index * 6000,
      end_ms: index * 6000 + 5500,
      content: content.join(" "),
    });
  }
  return segments;
}

describe("a long meeting's summary", () => {
  let desktop;
  let driver;
  let ollama;

  const allHands = {
    title: "All-hands",
    created_at: storedTime(0, 16),
    duration_seconds: 3600,
    status: "complete",
    transcript: hourOfTalk(),
  };
  const bannerText = () =>
    driver.executeScript(`return document.querySelector('.detail-banner [role="status"]')?.textContent ?? null`);

  before(async () => {
    ollama = await startOllama();
    ({ desktop, driver } = await openWithMeetings(
      [allHands],
      { theme: "dark" },
      { extraEnv: { OLLAMA_HOST: ollama.url } },
    ));
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
    ollama?.close();
  });

  test("goes in parts with the progress shown, then shows a summary of the whole meeting", async () => {
    await select(driver, "All-hands");
    await tab(driver, "Summary");
    // Fired, not awaited: the command answers only once the summary is stored.
    await driver.executeScript(`window.__CORVANE__.invoke("summarize_meeting", { meetingId: 1 }).catch(() => {})`);

    await driver.wait(
      async () => /^Summarising part 2 of \d+$/.test((await bannerText()) ?? ""),
      20_000,
      "part 2's progress",
    );
    const parts = Number(/of (\d+)$/.exec(await bannerText())[1]);
    assert.ok(parts >= 3, `${parts} parts`);
    await driver.wait(
      async () => (await text(driver, ".detail-banner-detail")).join("").includes("characters received"),
      5000,
    );
    await saveScreenshot(driver, join(SHOTS, "main-dark-summary-in-parts.png"));
    await driver.executeScript(`window.dispatchEvent(new CustomEvent("theme-changed", { detail: "light" }))`);
    await driver.sleep(400);
    await saveScreenshot(driver, join(SHOTS, "main-light-summary-in-parts.png"));

    await driver.wait(async () => (await bannerText()) === "Writing the summary", 60_000, "the final request");
    await driver.wait(async () => (await text(driver, ".summary-overview")).length === 1, 20_000, "the summary");
    assert.deepEqual(await text(driver, ".key-points li"), [
      "The opening of the meeting",
      "The halfway of the meeting",
      "The closing of the meeting",
    ]);
    assert.match(
      (await text(driver, ".summary-origin"))[0],
      new RegExp(`^Made by Ollama \\(llama3\\.2\\) · [\\d,]+-token window · in ${parts} parts · General template$`),
    );
    assert.deepEqual(
      [...ollama.parts].sort((a, b) => a - b),
      Array.from({ length: parts }, (_, index) => index + 1),
    );
    await waitForText(driver, "h1.detail-title", "All-hands, whole");
    await saveScreenshot(driver, join(SHOTS, "main-light-summary-from-parts.png"));
    await driver.executeScript(`window.dispatchEvent(new CustomEvent("theme-changed", { detail: "dark" }))`);
    await driver.sleep(400);
    await saveScreenshot(driver, join(SHOTS, "main-dark-summary-from-parts.png"));
  });
});
