// Search and export in the real app: type part of a word, choose the hit,
// land on its segment with the player at its time; export through the save
// command (its automation folder stands in for the person at the dialog) and
// read the files back. Screenshots of both themes land in build/screenshots.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Key } from "selenium-webdriver";
import { APP, PAGE, SEED, invoke, saveScreenshot, startDesktop, storedTime } from "./support.mjs";

// The menu fades in over 120 ms; a picture taken earlier shows it half there.
const menuOpened = () => sleep(250);

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");

// Sixty lines, so the one the search finds is far below the first screen.
const filler = Array.from({ length: 60 }, (_, index) => ({
  speaker: index % 2 ? "Other" : "You",
  start_ms: index * 1000,
  end_ms: index * 1000 + 900,
  content: `Line ${index} about the roadmap and other plans for the team.`,
}));
filler[42] = {
  speaker: "Other",
  start_ms: 42_000,
  end_ms: 44_500,
  content: "The budget for the offsite is fixed at ten thousand.",
};

const planning = {
  title: "Quarterly planning",
  created_at: storedTime(0, 9, 30),
  duration_seconds: 60,
  status: "complete",
  wav_seconds: 60,
  transcript: filler,
  summary: { overview: "Plans for the quarter.", key_points: ["Budget is fixed"], decisions: ["Hold the offsite"] },
  action_items: [{ description: "Book the venue", assignee: "Ana", completed: false }],
};

const fixture = [
  planning,
  {
    title: "Résumé review",
    created_at: storedTime(1, 15),
    duration_seconds: 125,
    status: "complete",
    transcript: [{ speaker: "You", start_ms: 0, end_ms: 2000, content: "Budgeting for the hiring résumé screen." }],
  },
  { title: "Design review", created_at: storedTime(3, 11), duration_seconds: 42, status: "complete" },
];

const text = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);

async function waitFor(driver, what, check, timeout = 5000) {
  await driver.wait(check, timeout, what);
}

// The segment mark lasts a moment only; on a busy machine the test may look
// after it is gone, so the page records every row that gets it.
const watchMarks = (driver) =>
  driver.executeScript(`
    window.__marked = [];
    new MutationObserver(() => {
      for (const row of document.querySelectorAll(".transcript-row.flash")) window.__marked.push(row.dataset.segmentId);
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["class"], childList: true });`);
const marked = (driver, id) =>
  driver.executeScript(`return (window.__marked ?? []).includes(String(arguments[0]))`, id);

const shortcut = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

describe("search and export", () => {
  let desktop;
  let driver;
  let saveDir;
  let ids;
  let budgetSegment;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    saveDir = mkdtempSync(join(tmpdir(), "corvane-saved-"));
    desktop = await startDesktop({ extraEnv: { CORVANE_AUTOMATION_SAVE_DIR: saveDir } });
    ids = desktop.seed(fixture);
    const [, , detail] = desktop.console([
      { cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } },
      { cmd: "set_setting", args: { key: "theme", value: "dark" } },
      { cmd: "get_meeting_detail", args: { id: ids[0] } },
    ]);
    budgetSegment = detail.result.transcript[42].id;
    driver = await desktop.session();
    await driver.get(PAGE);
    await waitFor(driver, "the list", async () => (await text(driver, ".meeting-item")).length === 3, 10_000);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
    rmSync(saveDir, { recursive: true, force: true });
  });

  test("Ctrl+K focuses the field; part of a word finds the meetings, with the words marked", async () => {
    await driver.findElement(By.css(".detail-area")).click();
    await shortcut(driver, "k");
    const field = await driver.switchTo().activeElement();
    assert.equal(await field.getAttribute("aria-label"), "Search meetings");
    await field.sendKeys("budg");
    await waitFor(driver, "results", async () => (await text(driver, ".search-result-title")).length === 2);
    assert.deepEqual((await text(driver, ".search-result-title")).sort(), ["Quarterly planning", "Résumé review"]);
    const marks = await text(driver, ".search-hit mark");
    assert.ok(marks.length >= 2 && marks.every((mark) => /^budget/i.test(mark)), marks.join(","));
    assert.deepEqual(await text(driver, ".meeting-item"), []);
    await saveScreenshot(driver, join(SHOTS, "search-dark-results.png"));

    // Diacritics fold: "resume" finds "Résumé". (Escape empties the field
    // through the page; WebDriver's clear() would bypass React.)
    await field.sendKeys(Key.ESCAPE, "resume");
    await waitFor(
      driver,
      "folded results",
      async () => (await text(driver, ".search-result-title")).join() === "Résumé review",
    );
  });

  test("choosing a hit opens the transcript at that segment with the player there", async () => {
    const field = await driver.findElement(By.css(".search-input"));
    await field.sendKeys(Key.ESCAPE, "offsite budget");
    const hit = By.css(`.search-hit[data-segment-id="${budgetSegment}"]`);
    await waitFor(driver, "the segment hit", async () => (await driver.findElements(hit)).length === 1);
    await watchMarks(driver);
    await driver.findElement(hit).click();

    await waitFor(
      driver,
      "the meeting",
      async () => (await text(driver, "h1.detail-title")).join() === "Quarterly planning",
    );
    assert.deepEqual(await text(driver, '[role="tab"][aria-selected="true"]'), ["Transcript"]);
    await waitFor(driver, "the marked segment", () => marked(driver, budgetSegment));
    const inView = await driver.executeScript(
      `const row = document.querySelector(arguments[0]).getBoundingClientRect();
       const view = document.querySelector(".transcript-scroll").getBoundingClientRect();
       return row.top >= view.top && row.bottom <= view.bottom;`,
      `.transcript-row[data-segment-id="${budgetSegment}"]`,
    );
    assert.ok(inView, "the segment is scrolled into view");
    await waitFor(driver, "the player at 0:42", () =>
      driver.executeScript(`return Math.abs(document.querySelector("audio").currentTime - 42) < 0.2`),
    );
    assert.match((await text(driver, ".player-time"))[0], /^0:42 \//);
    await saveScreenshot(driver, join(SHOTS, "search-dark-jump.png"));
  });

  test("Escape clears the field and brings the list back", async () => {
    const field = await driver.findElement(By.css(".search-input"));
    assert.equal(await field.getAttribute("value"), "offsite budget");
    await field.sendKeys(Key.ESCAPE);
    assert.equal(await field.getAttribute("value"), "");
    await waitFor(driver, "the list", async () => (await text(driver, ".meeting-item")).length === 3);
    // Ctrl+F focuses it too.
    await driver.findElement(By.css(".detail-area")).click();
    await shortcut(driver, "f");
    assert.equal(await (await driver.switchTo().activeElement()).getAttribute("class"), "search-input");
  });

  test("clicking a transcript row's time moves the player there", async () => {
    await driver.findElement(By.css(".transcript-scroll")).click();
    await driver.executeScript(`document.querySelector(".transcript-scroll").scrollTop = 0`);
    const button = By.xpath(`//button[contains(@class, "transcript-seek")][normalize-space()="00:05"]`);
    await waitFor(driver, "row 5", async () => (await driver.findElements(button)).length === 1);
    await driver.findElement(button).click();
    await waitFor(driver, "the player at 0:05", () =>
      driver.executeScript(`return Math.abs(document.querySelector("audio").currentTime - 5) < 0.2`),
    );
  });

  test("exports Markdown and SRT through the save command and they read back", async () => {
    await driver.findElement(By.xpath(`//button[normalize-space()="Export"]`)).click();
    assert.deepEqual(await text(driver, '[role="menuitem"] .export-item-label'), [
      "Markdown",
      "Plain text",
      "SubRip subtitles",
      "WebVTT subtitles",
      "JSON",
      "Copy transcript",
    ]);
    await menuOpened();
    await saveScreenshot(driver, join(SHOTS, "export-dark-menu.png"));
    await driver.findElement(By.xpath(`//*[@role="menuitem"][.//*[text()="Markdown"]]`)).click();
    const date = planning.created_at.slice(0, 10);
    await waitFor(
      driver,
      "the notice",
      async () => (await text(driver, ".export-notice > span")).join() === `Saved ${date} Quarterly planning.md`,
    );
    assert.deepEqual(await text(driver, ".export-notice button"), ["Show in folder"]);
    await saveScreenshot(driver, join(SHOTS, "export-dark-saved.png"));
    // The core shows only what this run saved, nowhere else.
    const elsewhere = await invoke(driver, "show_in_folder", { path: "/etc/passwd" });
    assert.equal(elsewhere.rejected, "Only a file saved from Corvane can be shown in its folder");
    const markdown = readFileSync(join(saveDir, `${date} Quarterly planning.md`), "utf8");
    assert.ok(markdown.startsWith("# Quarterly planning\n"));
    assert.ok(markdown.includes("- [ ] Book the venue (Ana)\n"));
    assert.ok(markdown.includes("[00:42] Other: The budget for the offsite is fixed at ten thousand.\n"));

    await driver.findElement(By.xpath(`//button[normalize-space()="Export"]`)).click();
    await driver.findElement(By.xpath(`//*[@role="menuitem"][.//*[text()="SubRip subtitles"]]`)).click();
    await waitFor(driver, "the notice", async () =>
      (await text(driver, ".export-notice > span")).join().endsWith(".srt"),
    );
    const srt = readFileSync(join(saveDir, `${date} Quarterly planning.srt`), "utf8");
    assert.ok(
      srt.includes("43\n00:00:42,000 --> 00:00:44,500\nOther: The budget for the offsite is fixed at ten thousand.\n"),
    );
  });

  test("looks right in the light theme too", async () => {
    await invoke(driver, "set_setting", { key: "theme", value: "light" });
    await driver.navigate().refresh();
    await waitFor(driver, "the list", async () => (await text(driver, ".meeting-item")).length === 3, 10_000);
    await shortcut(driver, "k");
    await (await driver.switchTo().activeElement()).sendKeys("budg");
    await waitFor(driver, "results", async () => (await text(driver, ".search-result-title")).length === 2);
    await watchMarks(driver);
    await driver.findElement(By.css(`.search-hit[data-segment-id="${budgetSegment}"]`)).click();
    await waitFor(driver, "the marked segment", () => marked(driver, budgetSegment));
    await saveScreenshot(driver, join(SHOTS, "search-light-jump.png"));
    await driver.findElement(By.xpath(`//button[normalize-space()="Export"]`)).click();
    await menuOpened();
    await saveScreenshot(driver, join(SHOTS, "export-light-menu.png"));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});
