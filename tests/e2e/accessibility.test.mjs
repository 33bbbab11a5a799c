// Every screen of the real app checked by axe-core, in the light and the
// dark palette: the setup wizard, the meeting list, a meeting's detail and
// each of its tabs, each settings section, the main window while recording
// with its live transcript, and the overlay's pill and panel, idle and
// recording with its caption. Tabs and sections
// are found on the page, so new ones are checked without a change here. A violation of the serious or critical kind fails the
// test, listed with the elements it was found on.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { APP, PAGE, SEED, invoke, saveScreenshot, startDesktop, storedTime } from "./support.mjs";

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
assert.ok(process.env.PULSE_SERVER, "run under tools/with-test-services.sh, which provides PULSE_SERVER");
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
// Each checked screen is also pictured there, in each palette.
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? null;
const OVERLAY_PAGE = `${PAGE}?overlay=true`;
const THEMES = ["light", "dark"];
const OWN_PALETTE = "own palette";
const BLOCKING = new Set(["serious", "critical"]);

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const meetings = [
  {
    title: "Quarterly planning",
    created_at: storedTime(0, 9, 30),
    duration_seconds: 3725,
    status: "complete",
    wav_seconds: 4,
    transcript: [
      { speaker: "You", start_ms: 0, end_ms: 4200, content: "Let's start with the roadmap for next quarter." },
      { speaker: "Other", start_ms: 4200, end_ms: 9100, content: "Search should come first." },
    ],
    summary: {
      overview: "Search first, then export.",
      key_points: ["Search is the most requested feature"],
      decisions: ["Ship search before export"],
    },
    action_items: [
      { description: "Draft the search design", assignee: "Ana", completed: false },
      { description: "Collect export formats", assignee: null, completed: true },
    ],
  },
  { title: "Design review", created_at: storedTime(3, 11), duration_seconds: 42, status: "failed" },
];

// The serious and critical violations on the page as it stands, one line
// each: the rule, what it says, and the first elements it was found on.
async function blockingViolations(driver) {
  const loaded = await driver.executeScript("return typeof window.axe !== 'undefined'");
  if (!loaded) await driver.executeScript(AXE_SOURCE);
  // Colours are measured as they end, not halfway through a theme's fade.
  await driver.executeScript(`
    if (!document.getElementById("axe-still")) {
      const style = document.createElement("style");
      style.id = "axe-still";
      style.textContent = "*, *::before, *::after { transition: none !important; }";
      document.head.append(style);
    }`);
  const violations = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.axe.run(document, { resultTypes: ["violations"] })
       .then((result) => done(result.violations.map((v) => ({
         id: v.id, impact: v.impact, help: v.help,
         targets: v.nodes.slice(0, 12).map((node) => {
           const colours = node.any.find((check) => check.id === "color-contrast")?.data;
           const measured = colours ? \` (\${colours.fgColor} on \${colours.bgColor}: \${colours.contrastRatio})\` : "";
           return node.target.join(" ") + measured;
         }),
       }))), (error) => done([{ id: "axe-failed", impact: "critical", help: String(error), targets: [] }]));`,
  );
  return violations
    .filter((violation) => BLOCKING.has(violation.impact))
    .map((violation) => `${violation.id} (${violation.impact}): ${violation.help} at ${violation.targets.join(", ")}`);
}

// Checks the screen in both palettes, then puts the page's own back. The
// overlay has one palette of its own whatever the theme: it is checked as
// it is drawn.
async function checkScreen(driver, screen, themes = THEMES) {
  await sleep(300); // an opening panel or dialog finishes its entrance
  const original = await driver.executeScript(`return document.documentElement.getAttribute("data-theme")`);
  const found = [];
  for (const theme of themes) {
    if (theme !== OWN_PALETTE) {
      await driver.executeScript(`document.documentElement.setAttribute("data-theme", arguments[0])`, theme);
      await sleep(200); // colour transitions settle before contrast is measured
    }
    for (const line of await blockingViolations(driver)) found.push(`${screen}, ${theme}: ${line}`);
    if (SHOTS)
      await saveScreenshot(
        driver,
        join(SHOTS, `a11y-${screen.replace(/\W+/g, "-")}-${theme.replace(/\W+/g, "-")}.png`),
      );
  }
  if (original !== null)
    await driver.executeScript(`document.documentElement.setAttribute("data-theme", arguments[0])`, original);
  return found;
}

// The live transcript's screens as the core's events draw them: here no
// Whisper model runs, so two final segments and a draft after them are
// handed to the page's bridge as the core would send them.
async function sayLive(driver, meetingId) {
  const segments = [
    { start_ms: 1200, end_ms: 3900, speaker: "You", content: "Shall we start with the roadmap?" },
    { start_ms: 4300, end_ms: 7600, speaker: "Other", content: "Yes, search first, then export." },
  ];
  const draft = [{ start_ms: 8000, end_ms: 9800, speaker: "You", content: "and the release on friday" }];
  await driver.executeScript(
    `window.__CORVANE__.deliver("transcript-live", { meeting_id: arguments[0], segments: arguments[1], until_ms: 8000 });
     window.__CORVANE__.deliver("transcript-live", { meeting_id: arguments[0], segments: arguments[2], draft: true });`,
    meetingId,
    segments,
    draft,
  );
}

const xpathText = (text) => `normalize-space()="${text}"`;
const exists = (driver, css) => driver.executeScript("return document.querySelector(arguments[0]) !== null", css);
const pageText = (driver) => driver.executeScript("return document.body.innerText");

async function waitForText(driver, text) {
  await driver.wait(async () => (await pageText(driver)).includes(text), 10_000, `"${text}" never appeared`);
}

async function waitForElement(driver, css) {
  await driver.wait(() => exists(driver, css), 10_000, `${css} never appeared`);
}

async function clickButton(driver, label) {
  const button = await driver.findElement(By.xpath(`//button[${xpathText(label)} or @aria-label="${label}"]`));
  await driver.wait(() => button.isEnabled(), 10_000, `"${label}" stayed disabled`);
  await button.click();
}

const tabLabels = (driver, within) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + ' [role="tab"]')].map((tab) => tab.textContent.trim())`,
    within,
  );
const clickTab = (driver, label) => driver.findElement(By.xpath(`//*[@role="tab"][${xpathText(label)}]`)).click();

describe("accessibility of every screen", () => {
  let desktop;
  let driver;
  const found = [];

  // A recording stopped here is transcribed; its model download fails at once.
  const environment = { HF_ENDPOINT: "http://127.0.0.1:9" };

  before(async () => {
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    desktop = await startDesktop({ extraEnv: environment });
    desktop.seed(meetings);
    desktop.console([{ cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } }]);
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
  });

  test("the setup wizard", async () => {
    const fresh = await startDesktop({ extraEnv: environment });
    const wizard = await fresh.session();
    try {
      await wizard.get(PAGE);
      await waitForText(wizard, "Choose your setup mode");
      found.push(...(await checkScreen(wizard, "wizard: mode")));
      await wizard.findElement(By.xpath(`//button[@role="radio"][.//*[${xpathText("Transcription Only")}]]`)).click();
      await clickButton(wizard, "Continue");
      await waitForText(wizard, "Check audio access");
      await wizard.wait(async () => !(await pageText(wizard)).includes("Checking status..."), 10_000);
      found.push(...(await checkScreen(wizard, "wizard: audio access")));
      await clickButton(wizard, "Continue Anyway");
      await waitForText(wizard, "Choose your Whisper model");
      found.push(...(await checkScreen(wizard, "wizard: whisper model")));
    } finally {
      await wizard.quit().catch(() => {});
      fresh.stop();
    }
    assert.deepEqual(found.splice(0), []);
  });

  test("the meeting list, a meeting's detail and its tabs", async () => {
    driver = await desktop.session();
    await driver.get(PAGE);
    await waitForElement(driver, ".meeting-item");
    found.push(...(await checkScreen(driver, "meeting list")));

    await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="Quarterly planning"]]`)).click();
    await waitForElement(driver, ".transcript-row");
    found.push(...(await checkScreen(driver, "detail: transcript")));
    const tabs = await tabLabels(driver, '[aria-label="Meeting content"]');
    assert.ok(tabs.length > 1, "the meeting shows its tabs");
    for (const tab of tabs.filter((label) => label !== "Transcript")) {
      await clickTab(driver, tab);
      found.push(...(await checkScreen(driver, `detail: ${tab}`)));
    }
    await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="Design review"]]`)).click();
    await sleep(300);
    found.push(...(await checkScreen(driver, "detail: failed meeting")));
    assert.deepEqual(found.splice(0), []);
  });

  test("each settings section", async () => {
    await driver.findElement(By.css('button[title="Settings"]')).click();
    await waitForElement(driver, ".settings-panel");
    const sections = await tabLabels(driver, ".settings-panel");
    assert.ok(sections.length > 1, "the settings panel shows its sections");
    for (const section of sections) {
      await clickTab(driver, section);
      found.push(...(await checkScreen(driver, `settings: ${section}`)));
    }
    await driver.actions().sendKeys("\uE00C").perform();
    assert.deepEqual(found.splice(0), []);
  });

  test("the overlay's pill and panel, idle and recording", async () => {
    await driver.get(OVERLAY_PAGE);
    await waitForElement(driver, ".overlay-pill");
    // Here the page sits in an ordinary window; sized like the overlay's own, it looks as it does there.
    await driver.executeScript(`
      const style = document.createElement("style");
      style.textContent = ".overlay-root { width: 213px !important; height: 187px !important; }";
      document.head.append(style);`);
    found.push(...(await checkScreen(driver, "pill: folded", [OWN_PALETTE])));
    await driver
      .actions()
      .move({ origin: await driver.findElement(By.css(".pill-logo")) })
      .perform();
    await waitForElement(driver, ".overlay-pill.hovered");
    found.push(...(await checkScreen(driver, "pill: open", [OWN_PALETTE])));

    await driver.findElement(By.css(".pill-logo")).click();
    await waitForElement(driver, ".overlay-panel");
    found.push(...(await checkScreen(driver, "panel: idle", [OWN_PALETTE])));

    await clickButton(driver, "Record");
    await waitForElement(driver, ".panel-timer");
    found.push(...(await checkScreen(driver, "panel: recording", [OWN_PALETTE])));
    const { meeting_id: recordingId } = (await invoke(driver, "get_recording_status")).ok;
    await sayLive(driver, recordingId);
    await waitForElement(driver, ".panel-caption");
    found.push(...(await checkScreen(driver, "panel: live caption", [OWN_PALETTE])));
    await clickButton(driver, "Collapse");
    await waitForElement(driver, ".pill-timer");
    await driver.actions().move({ x: 600, y: 600 }).perform();
    found.push(...(await checkScreen(driver, "pill: recording", [OWN_PALETTE])));
    await driver.get(PAGE);
    await waitForElement(driver, ".recording-indicator");
    found.push(...(await checkScreen(driver, "main window: recording")));
    const { title } = (await invoke(driver, "get_meeting", { id: recordingId })).ok;
    await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="${title}"]]`)).click();
    await waitForElement(driver, ".transcript-listening");
    await sayLive(driver, recordingId);
    await waitForElement(driver, ".transcript-row.draft");
    found.push(...(await checkScreen(driver, "detail: live transcript")));
    await driver.executeScript(
      `window.__CORVANE__.deliver("transcript-live-paused", { meeting_id: arguments[0] })`,
      recordingId,
    );
    await waitForElement(driver, ".transcript-live-paused");
    found.push(...(await checkScreen(driver, "detail: live transcript paused")));
    await invoke(driver, "stop_recording");
    assert.deepEqual(found.splice(0), []);
  });
});
