// Templates and questions in the real app, against a loopback Ollama of our
// own that streams its answers: a stand-up summarised again with the
// Stand-up template; a question asked of one meeting, its answer streamed,
// its citation landing on the segment with the player there; a question
// asked of all meetings from the search, its citation opening the meeting.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { APP, PAGE, SEED, saveScreenshot, startDesktop, startStreamingOllama, storedTime } from "./support.mjs";

assert.ok(APP && SEED, "CORVANE_APP and CORVANE_SEED must name the built programs");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");

const standUp = {
  title: "Team stand-up",
  created_at: storedTime(0, 9, 30),
  duration_seconds: 60,
  status: "complete",
  wav_seconds: 60,
  transcript: [
    { speaker: "You", start_ms: 0, end_ms: 5000, content: "Yesterday I finished the export screen." },
    { speaker: "Other", start_ms: 6000, end_ms: 11_000, content: "I am blocked on the signing keys." },
    { speaker: "You", start_ms: 42_000, end_ms: 46_000, content: "We decided the budget stays at ten thousand." },
  ],
  summary: { overview: "A stand-up.", key_points: ["Export done"], decisions: [] },
};
const review = {
  title: "Vendor review",
  created_at: storedTime(1, 15),
  duration_seconds: 30,
  status: "complete",
  transcript: [{ speaker: "Other", start_ms: 12_000, end_ms: 15_000, content: "The vendor contract renews in March." }],
};

// Summaries in the summary schema, naming the template that asked; answers
// in prose, citing each line that holds a long word of the question.
async function startOllama() {
  const systems = [];
  const answerTo = (system, user) => {
    systems.push(system);
    const asked = user.lastIndexOf("\nQuestion: ");
    if (asked < 0) {
      const template = /the template "([^"]+)"/.exec(system)?.[1] ?? "General";
      return JSON.stringify({
        title: null,
        summary: `Summarised as ${template}.`,
        key_points: ["Blocked on keys"],
        decisions: [],
        action_items: [],
      });
    }
    const words = user
      .slice(asked + 11)
      .toLowerCase()
      .split(/\W+/)
      .filter((word) => word.length >= 5);
    const cited = user
      .slice(0, asked)
      .split("\n")
      .filter((line) => /^\[[^\]]+\]/.test(line))
      .filter((line) => words.some((word) => line.toLowerCase().includes(word)))
      .map((line) => `They said "${line.replace(/^\[[^\]]+\] \[[^\]]+\] /, "")}" ${/^\[[^\]]+\]/.exec(line)[0]}.`);
    return cited.length ? cited.join(" ") : "The transcript does not say.";
  };
  return Object.assign(await startStreamingOllama(answerTo, { piece: 12, overMs: 1500 }), { systems });
}

const text = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
const tab = (driver, label) => driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="${label}"]`)).click();
const button = (driver, label) => driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`));

async function select(driver, title) {
  await driver.findElement(By.xpath(`//*[@role="option"][.//*[text()="${title}"]]`)).click();
  await driver.wait(async () => (await text(driver, "h1.detail-title")).join() === title, 5000, title);
}

const watchMarks = (driver) =>
  driver.executeScript(`
    window.__marked = [];
    new MutationObserver(() => {
      for (const row of document.querySelectorAll(".transcript-row.flash")) window.__marked.push(row.dataset.segmentId);
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["class"], childList: true });`);
const markedContent = (driver) =>
  driver.executeScript(`return (window.__marked ?? []).map((id) =>
    document.querySelector('.transcript-row[data-segment-id="' + id + '"]')?.textContent ?? "")`);

async function shots(driver, name) {
  await saveScreenshot(driver, join(SHOTS, `ask-dark-${name}.png`));
  await driver.executeScript(`window.dispatchEvent(new CustomEvent("theme-changed", { detail: "light" }))`);
  await driver.sleep(300);
  await saveScreenshot(driver, join(SHOTS, `ask-light-${name}.png`));
  await driver.executeScript(`window.dispatchEvent(new CustomEvent("theme-changed", { detail: "dark" }))`);
}

describe("templates and questions", () => {
  let desktop;
  let driver;
  let ollama;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    ollama = await startOllama();
    desktop = await startDesktop({ extraEnv: { OLLAMA_HOST: ollama.url } });
    desktop.seed([standUp, review]);
    desktop.console([
      { cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } },
      { cmd: "set_setting", args: { key: "theme", value: "dark" } },
    ]);
    driver = await desktop.session();
    await driver.get(PAGE);
    await driver.wait(async () => (await text(driver, ".meeting-item")).length === 2, 10_000);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    desktop?.stop();
    ollama?.close();
  });

  test("a stand-up is summarised again with the Stand-up template", async () => {
    await select(driver, "Team stand-up");
    await tab(driver, "Summary");
    const choice = await driver.wait(until.elementLocated(By.css("#summary-template")), 5000);
    await driver.wait(async () => (await text(driver, "#summary-template option")).includes("Stand-up"), 5000);
    await choice.findElement(By.xpath(`.//option[normalize-space()="Stand-up"]`)).click();
    await button(driver, "Summarise again").click();
    await driver.wait(
      async () => (await text(driver, ".summary-overview")).join() === "Summarised as Stand-up.",
      30_000,
    );
    assert.match((await text(driver, ".summary-origin"))[0], /Stand-up template$/);
    assert.ok(ollama.systems.at(-1).includes("what blocks them"), "the request carries the template's instructions");
    await shots(driver, "summary-template");
  });

  test("a question is answered as it streams, and its citation lands on the moment", async () => {
    await tab(driver, "Ask");
    await driver.findElement(By.css("#detail-tab-body .ask-input")).sendKeys("What did we decide about the budget?");
    await driver.findElement(By.css("#detail-tab-body .ask-form button[type='submit']")).click();
    await driver.wait(
      async () => (await text(driver, ".ask-pending .ask-answer")).join().length > 0,
      20_000,
      "streamed text",
    );
    await driver.wait(async () => (await text(driver, ".ask-origin")).length === 1, 20_000, "the answer");
    assert.deepEqual(await text(driver, ".ask-item .citation"), ["00:42"]);
    assert.match((await text(driver, ".ask-origin"))[0], /^Answered by Ollama \(llama3\.2\)$/);
    await shots(driver, "answer");

    await watchMarks(driver);
    await driver.findElement(By.css(".ask-item .citation")).click();
    assert.deepEqual(await text(driver, '[role="tab"][aria-selected="true"]'), ["Transcript"]);
    await driver.wait(
      async () => (await markedContent(driver)).some((row) => row.includes("budget stays")),
      5000,
      "the segment",
    );
    await driver.wait(
      () => driver.executeScript(`return Math.abs(document.querySelector("audio").currentTime - 42) < 0.2`),
      5000,
      "the player at 0:42",
    );

    // Kept: shown again when the meeting is reopened, and deleted.
    await select(driver, "Vendor review");
    await select(driver, "Team stand-up");
    await tab(driver, "Ask");
    await driver.wait(async () => (await text(driver, ".ask-question")).length === 1, 5000, "the kept question");
    await driver.findElement(By.css(".ask-delete")).click();
    await driver.wait(async () => (await text(driver, ".ask-question")).length === 0, 5000, "deleted");
  });

  test("asking all meetings from the search opens the cited meeting", async () => {
    await driver.findElement(By.css(".search-input")).sendKeys("vendor contract");
    await button(driver, "Ask all meetings").click();
    await driver.findElement(By.css(".sidebar-ask .ask-form button[type='submit']")).click();
    await driver.wait(async () => (await text(driver, ".sidebar-ask .ask-origin")).length === 1, 20_000, "the answer");
    assert.equal((await text(driver, ".sidebar-ask .citation"))[0], "M2 00:12");
    await shots(driver, "all-meetings");
    await driver.findElement(By.css(".sidebar-ask .citation")).click();
    await driver.wait(
      async () => (await text(driver, "h1.detail-title")).join() === "Vendor review",
      5000,
      "the meeting",
    );
  });
});
