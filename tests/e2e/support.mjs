// What the end-to-end tests and the interface timing tool share: a private X
// display, WebKitWebDriver (which starts the corvane app itself, with
// automation switched on), sessions, and commands through the page's bridge.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder, By, Capabilities } from "selenium-webdriver";

export const APP = process.env.CORVANE_APP;
export const CONSOLE = process.env.CORVANE_CONSOLE;
export const SEED = process.env.CORVANE_SEED;
export const PAGE = "corvane://app/index.html";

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
    } catch {
      // Not listening yet.
    }
    await new Promise((ok) => setTimeout(ok, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// One X display, one data folder and one WebKitWebDriver; each session
// starts a fresh app on them. `extraEnv` reaches the app too (for example
// OLLAMA_HOST or HF_ENDPOINT pointing at a test's own server).
export async function startDesktop({ extraEnv = {} } = {}) {
  const x = await startXServer();
  const dataHome = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
  const env = { ...process.env, ...extraEnv, DISPLAY: x.display, XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: "1" };
  delete env.WAYLAND_DISPLAY;
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  await waitForDriver(url);
  return {
    env,
    dataHome,
    driverProcess,
    // The app lets WebDriver in only when asked with --automation.
    session({ args = ["--automation"] } = {}) {
      const capabilities = new Capabilities();
      capabilities.setBrowserName("corvane");
      capabilities.set("webkitgtk:browserOptions", { binary: APP, args });
      return new Builder().usingServer(url).withCapabilities(capabilities).build();
    },
    // Runs commands through corvane-console on the same data folder. Only
    // while no app of this desktop runs: a folder has one owner at a time.
    console(requests) {
      const input = requests.map((request, id) => JSON.stringify({ id, ...request })).join("\n");
      const output = execFileSync(CONSOLE, [], { env, input: `${input}\n`, encoding: "utf8" });
      return (
        output
          .split("\n")
          .filter((line) => line.startsWith('{"id"'))
          .map((line) => JSON.parse(line))
          // Commands that run on the worker pool may answer out of order.
          .sort((a, b) => a.id - b.id)
      );
    },
    // Fills the data folder with meetings (see tests/seed); returns their
    // ids. Also only while no app runs.
    seed(meetings) {
      const output = execFileSync(SEED, [], { env, input: JSON.stringify({ meetings }), encoding: "utf8" });
      return JSON.parse(output).ids;
    },
    stop() {
      driverProcess.kill("SIGKILL");
      x.server.kill("SIGTERM");
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

// Page reads and waits shared by the tests.
export const texts = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
export const exists = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0]) !== null`, selector);
export const waitFor = (driver, what, condition, timeout = 10_000) =>
  driver.wait(condition, timeout, `timed out waiting for ${what}`);

// The page in the dark theme and then the light one, each saved at
// `pathFor(theme)`, letting the colour transitions finish first; the page
// is left dark.
export async function shootBothThemes(driver, pathFor) {
  for (const theme of ["dark", "light"]) {
    await driver.executeScript(
      `window.dispatchEvent(new CustomEvent("theme-changed", { detail: arguments[0] }))`,
      theme,
    );
    await driver.sleep(400);
    await saveScreenshot(driver, pathFor(theme));
  }
  await driver.executeScript(`window.dispatchEvent(new CustomEvent("theme-changed", { detail: "dark" }))`);
}

// Runs a command through the page's bridge: { ok: result } or { rejected: text }.
export function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__CORVANE__.invoke(command, args).then((ok) => done({ ok }), (rejected) => done({ rejected }));`,
    command,
    args,
  );
}

export function appPidUnder(parent) {
  const children = execFileSync("pgrep", ["-P", String(parent), "-x", "corvane"], { encoding: "utf8" });
  return Number(children.trim().split("\n")[0]);
}

// WebKitWebDriver takes the picture after the view's next paint, and a still
// page never paints again: a one-pixel animation keeps frames coming for it.
async function withPaintTicker(driver, take) {
  await driver.executeScript(`
    const ticker = document.createElement("div");
    ticker.id = "screenshot-ticker";
    ticker.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;animation:pulse 1s infinite";
    document.body.append(ticker);`);
  try {
    return await take();
  } finally {
    await driver.executeScript(`document.getElementById("screenshot-ticker")?.remove()`);
  }
}

export async function saveScreenshot(driver, path) {
  writeFileSync(path, await withPaintTicker(driver, () => driver.takeScreenshot()), "base64");
}

// One element's picture, cropped to its box.
export async function saveElementShot(driver, selector, path) {
  const element = await driver.findElement(By.css(selector));
  writeFileSync(path, await withPaintTicker(driver, () => element.takeScreenshot()), "base64");
}

// The overlay window is exactly as large as the pill or the panel; in a
// test the page sits in an ordinary window, so the shots are cropped to that
// size. `desktop` shows the page over a wallpaper as a compositing manager
// would; otherwise it is drawn as on a desktop without one (the opaque
// fallback).
export async function stageOverlay(driver, desktop) {
  await driver.executeScript(
    `document.getElementById("overlay-stage")?.remove();
     const style = document.createElement("style");
     style.id = "overlay-stage";
     style.textContent = ".overlay-root { width: 213px !important; height: 187px !important; }" +
       (arguments[0] ? "html.overlay-mode.overlay-mode { background: linear-gradient(135deg, #7d8fb3 0%, #3b4a6b 55%, #27324a 100%) !important; }" : "");
     document.head.append(style);
     document.documentElement.classList.toggle("overlay-opaque", !arguments[0]);`,
    desktop,
  );
  await new Promise((ok) => setTimeout(ok, 400));
}

// "YYYY-MM-DD HH:MM:SS" in UTC, as the core stores times, `daysAgo` days
// before now at the given local hour.
export function storedTime(daysAgo, hour = 10, minute = 0) {
  const local = new Date();
  local.setDate(local.getDate() - daysAgo);
  local.setHours(hour, minute, 0, 0);
  return local.toISOString().slice(0, 19).replace("T", " ");
}

// A 16-bit mono WAV of a 440 Hz tone at half scale.
export function toneFile(seconds) {
  const rate = 16000;
  const samples = rate * seconds;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++)
    wav.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  const path = join(mkdtempSync(join(tmpdir(), "corvane-tone-")), "tone.wav");
  writeFileSync(path, wav);
  return path;
}

// An Ollama on loopback whose model holds 8,192 tokens. `answerTo(system,
// user)` gives each chat's answer text, which is streamed in pieces of
// `piece` characters over about `overMs`, as a slow local model does.
export function startStreamingOllama(answerTo, { piece = 24, overMs = 1000 } = {}) {
  const ollama = { url: "" };
  const pieces = new RegExp(`.{1,${piece}}`, "gs");
  const server = createHttpServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", async () => {
      if (request.url === "/api/show") {
        response.writeHead(200, { "Content-Type": "application/json" });
        return response.end(
          JSON.stringify({ model_info: { "general.architecture": "llama", "llama.context_length": 8192 } }),
        );
      }
      if (request.url !== "/api/chat") return response.writeHead(404).end();
      const { model, messages, options } = JSON.parse(body);
      // About four characters a token, within the window asked for.
      const promptTokens = Math.min(
        Math.ceil((messages[0].content.length + messages[1].content.length) / 4),
        (options?.num_ctx ?? Infinity) - 2,
      );
      const answer = answerTo(messages[0].content, messages[1].content);
      response.writeHead(200, { "Content-Type": "application/x-ndjson" });
      const parts = answer.match(pieces) ?? [""];
      for (const part of parts) {
        response.write(`${JSON.stringify({ model, message: { role: "assistant", content: part }, done: false })}\n`);
        await new Promise((done) => setTimeout(done, overMs / parts.length));
      }
      response.end(
        `${JSON.stringify({ model, message: { role: "assistant", content: "" }, done: true, prompt_eval_count: promptTokens })}\n`,
      );
    });
  });
  return new Promise((ok) => {
    server.listen(0, "127.0.0.1", () => {
      ollama.url = `http://127.0.0.1:${server.address().port}`;
      ollama.close = () => {
        server.closeAllConnections?.();
        server.close();
      };
      ok(ollama);
    });
  });
}
