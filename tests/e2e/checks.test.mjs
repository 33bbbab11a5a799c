// Checks a user runs in the real app, with the test audio server: the setup's
// sound check (the meters move while a tone plays, and nothing is recorded),
// the system-audio choice in General, "Test connection" against a stand-in
// Ollama, and a microphone that goes away mid-recording: the notice, then a
// pause and resume once it is back, which clears it. Screenshots of each in
// both themes go to CORVANE_SCREENSHOTS.
//
// The microphone of the test audio server ("microphone", a remap of the
// "mic_feed" sink's monitor) is unloaded and loaded again here; it is put
// back even when a step fails.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { APP, PAGE, invoke, saveScreenshot, startDesktop, toneFile } from "./support.mjs";

assert.ok(APP, "CORVANE_APP must name the built program");
assert.ok(process.env.PULSE_SERVER, "run under tools/with-test-services.sh, which provides PULSE_SERVER");
const SHOTS = process.env.CORVANE_SCREENSHOTS ?? join(process.cwd(), "screenshots");
const MICROPHONE_MODULE = [
  "module-remap-source",
  "source_name=microphone",
  "master=mic_feed.monitor",
  "source_properties=device.description=Microphone",
];

const exists = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0]) !== null`, selector);
const textOf = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
const waitFor = (driver, what, condition, timeout = 15_000) =>
  driver.wait(condition, timeout, `timed out waiting for ${what}`);
const button = (driver, name) => driver.findElement(By.xpath(`//button[normalize-space(.)="${name}"]`));
const pactl = (...args) => execFileSync("pactl", args, { encoding: "utf8" });

function microphonePresent() {
  return pactl("list", "short", "sources")
    .split("\n")
    .some((line) => line.split("\t")[1] === "microphone");
}

function restoreMicrophone() {
  if (!microphonePresent()) pactl("load-module", ...MICROPHONE_MODULE);
  pactl("set-default-source", "microphone");
}

function play(file, sink) {
  const player = spawn("paplay", [`--device=${sink}`, file], { stdio: "ignore" });
  return { done: new Promise((ok) => player.on("exit", ok)), stop: () => player.kill("SIGTERM") };
}

// An Ollama that answers its model list, with llama3.2 installed.
function startOllama() {
  const server = createServer((request, response) => {
    if (request.method === "GET" && request.url === "/api/tags") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ models: [{ name: "llama3.2:latest", model: "llama3.2:latest", size: 1 }] }));
      return;
    }
    response.writeHead(404).end();
  });
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () =>
      ok({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }),
    );
  });
}

async function shootBothThemes(driver, name) {
  for (const theme of ["dark", "light"]) {
    await driver.executeScript(`document.documentElement.setAttribute("data-theme", arguments[0])`, theme);
    await driver.sleep(300);
    await saveScreenshot(driver, join(SHOTS, `checks-${name}-${theme}.png`));
  }
  await driver.executeScript(`document.documentElement.setAttribute("data-theme", "dark")`);
}

async function openSettingsTab(driver, tab) {
  if (!(await exists(driver, ".settings-panel"))) {
    await driver.findElement(By.css('button[title="Settings"]')).click();
    await waitFor(driver, "the settings", () => exists(driver, ".settings-panel"));
  }
  await driver.findElement(By.xpath(`//*[@role="tab"][normalize-space(.)="${tab}"]`)).click();
}

describe("checks in the real app", () => {
  let desktop;
  let driver;
  let ollama;
  const tone = toneFile(10);

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    ollama = await startOllama();
    desktop = await startDesktop({ extraEnv: { OLLAMA_HOST: ollama.url } });
    driver = await desktop.session();
    await driver.get(PAGE);
  });

  after(async () => {
    restoreMicrophone();
    await driver?.quit().catch(() => {});
    desktop?.stop();
    ollama?.close();
  });

  test("the setup's sound check moves the meters and leaves no recording", async () => {
    await waitFor(driver, "the wizard", async () => (await textOf(driver, "body"))?.includes("Choose your setup mode"));
    await driver
      .findElement(By.xpath(`//button[@role="radio"][.//*[normalize-space(.)="Transcription Only"]]`))
      .click();
    await button(driver, "Continue").click();
    await waitFor(driver, "the sound check", () => exists(driver, ".sound-check"));
    const player = play(tone, "mic_feed");
    try {
      await button(driver, "Check sound").click();
      const you = () =>
        driver.executeScript(
          `return Number(document.querySelector('.sound-check .level-meter[aria-label="You"]').getAttribute("aria-valuenow"))`,
        );
      await waitFor(driver, "the You meter to move", async () => (await you()) > 30);
      await shootBothThemes(driver, "sound-check");
      await waitFor(driver, "the check to end", async () =>
        (await textOf(driver, ".sound-check"))?.includes("Check again"),
      );
    } finally {
      player.stop();
    }
    assert.deepEqual((await invoke(driver, "list_meetings")).ok, []);
    assert.deepEqual(readdirSync(join(desktop.dataHome, "app.corvane.desktop", "recordings")), []);

    await invoke(driver, "set_setting", { key: "onboarding_completed", value: "1" });
    await driver.get(PAGE);
    await waitFor(driver, "the main window", () => exists(driver, ".new-recording-button"));
  });

  test("General offers the system-audio output beside the microphone", async () => {
    await openSettingsTab(driver, "General");
    const select = await driver.findElement(
      By.xpath(`//label[normalize-space(.)="System audio"]/following::select[1]`),
    );
    await waitFor(driver, "the outputs", async () => (await select.getText()).includes("Speakers (default)"));
    await select.findElement(By.css('option[value="pulse:speakers"]')).click();
    await waitFor(driver, "the choice to be stored", async () => {
      const settings = (await invoke(driver, "get_settings")).ok;
      return settings.some(({ key, value }) => key === "system_audio_device_id" && value === "pulse:speakers");
    });
    await shootBothThemes(driver, "settings-general-devices");
  });

  test("Test connection tells whether Ollama answers with the chosen model", async () => {
    await invoke(driver, "set_setting", { key: "ai_model", value: "llama3.2" });
    await openSettingsTab(driver, "AI Provider");
    await button(driver, "Test connection").click();
    await waitFor(driver, "the answer", () => exists(driver, ".connection-result"));
    assert.equal(await textOf(driver, ".connection-result"), "Connected: Ollama answers and llama3.2 is installed.");
    await shootBothThemes(driver, "settings-ai-test-connection");
    await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
    await waitFor(driver, "the settings to close", async () => !(await exists(driver, ".settings-panel")));
  });

  test("a microphone that goes away is noticed, and pause and resume take it back", async () => {
    await driver.findElement(By.css(".new-recording-button")).click();
    await waitFor(driver, "the sidebar strip", () => exists(driver, ".meeting-sidebar .recording-indicator.recording"));
    await driver.sleep(1000);
    try {
      pactl("unload-module", "module-remap-source");
      await waitFor(driver, "the notice", () => exists(driver, ".recording-warning-notice"));
      assert.equal(
        await textOf(driver, ".recording-warning-text"),
        "Microphone disconnected — recording the computer's audio only",
      );
      await shootBothThemes(driver, "recording-warning");

      await driver.findElement(By.css('.indicator-button[title="Pause"]')).click();
      restoreMicrophone();
      await driver.findElement(By.css('.indicator-button[title="Resume"]')).click();
      await waitFor(driver, "the notice to go", async () => !(await exists(driver, ".recording-warning-notice")));
      await driver.sleep(1000);
      assert.equal(await exists(driver, ".recording-warning-notice"), false, "the microphone is back");
    } finally {
      restoreMicrophone();
    }
    await driver.findElement(By.css('.indicator-button[title="Stop recording"]')).click();
    await waitFor(driver, "the button to come back", () => exists(driver, ".new-recording-button"));
  });
});
