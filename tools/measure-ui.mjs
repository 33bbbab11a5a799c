// Times the interface on large data in the real app:
//   - launch: from starting `corvane` to the first meeting list painted, with
//     10,000 meetings: the app's own "main page loaded" figure (started
//     directly) plus the time from the page's load event to the paint
//     (measured in the page under WebDriver), and the whole WebDriver path;
//   - transcript: from clicking a meeting to its 5,000-segment transcript
//     painted, timed inside the page.
// Run through tools/measure-ui.sh, which builds and starts the test services.
import { spawn } from "node:child_process";
import { APP, PAGE, startDesktop, storedTime } from "../tests/e2e/support.mjs";

const MEETINGS = Number(process.env.MEETINGS ?? 10_000);
const SEGMENTS = Number(process.env.SEGMENTS ?? 5_000);
const RUNS = Number(process.env.RUNS ?? 3);

function fixture() {
  const meetings = [];
  for (let i = 0; i < MEETINGS - 1; i++) {
    meetings.push({
      title: `Meeting ${i + 1}`,
      created_at: storedTime(Math.floor((MEETINGS - i) / 8) + 1, 9 + (i % 8)),
      duration_seconds: 60 + (i % 3600),
      status: "complete",
    });
  }
  const transcript = Array.from({ length: SEGMENTS }, (_, i) => ({
    speaker: i % 3 === 0 ? "Other" : "You",
    start_ms: i * 4000,
    end_ms: i * 4000 + 3500,
    content: `Segment ${i + 1}: a sentence of ordinary length, as people say in meetings, sometimes longer than one line.`,
  }));
  meetings.push({ title: "Long meeting", created_at: storedTime(0, 9), duration_seconds: SEGMENTS * 4, status: "complete", transcript });
  return meetings;
}

// Resolves in the page with [Date.now(), performance.now(), the end of the
// page's load event] at the first frame painted after `selector` matched; it
// runs inside the page, so no WebDriver round trip counts.
const PAINTED = `
  const [selector, done] = arguments;
  const check = () => {
    if (document.querySelector(selector)) {
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const [navigation] = performance.getEntriesByType("navigation");
          done([Date.now(), performance.now(), navigation ? navigation.loadEventEnd : 0]);
        }),
      );
    } else {
      requestAnimationFrame(check);
    }
  };
  check();`;

const TRANSCRIPT_SHOWN = `
  const done = arguments[0];
  const item = [...document.querySelectorAll(".meeting-item")].find((e) => e.textContent.startsWith("Long meeting"));
  const started = performance.now();
  item.click();
  const check = () => {
    const title = document.querySelector("h1.detail-title");
    if (title && title.textContent === "Long meeting" && document.querySelector(".transcript-row")) {
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();`;

// Starts the app as a person would, without WebDriver, and resolves with
// the "main page loaded N ms after start" figure the app logs.
function timePageLoad(env) {
  return new Promise((resolve, reject) => {
    const app = spawn(APP, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let output = "";
    const timer = setTimeout(() => finish(new Error(`the app did not report its page:\n${output}`)), 60_000);
    function finish(result) {
      clearTimeout(timer);
      app.kill("SIGTERM");
      app.once("exit", () => (result instanceof Error ? reject(result) : resolve(result)));
    }
    app.stderr.on("data", (chunk) => {
      output += chunk;
      const loaded = /main page loaded (\d+) ms after start/.exec(output);
      if (loaded) finish(Number(loaded[1]));
    });
  });
}

// WebKitWebDriver starts the app for the session; the launch figure runs
// from asking for the session to the list painted, so it also holds the
// driver's own handshake and is an upper bound of what a person waits.
async function timeRun(desktop) {
  const launched = Date.now();
  const driver = await desktop.session();
  try {
    await driver.get(PAGE);
    const [painted, sincePageStart, loaded] = await driver.executeAsyncScript(PAINTED, ".meeting-item");
    const transcript = await driver.executeAsyncScript(TRANSCRIPT_SHOWN);
    return {
      launch: painted - launched,
      page: Math.round(sincePageStart),
      afterLoad: Math.round(sincePageStart - loaded),
      transcript: Math.round(transcript),
    };
  } finally {
    await driver.quit().catch(() => {});
  }
}

const desktop = await startDesktop();
try {
  const seeding = Date.now();
  desktop.seed(fixture());
  console.log(`seeded ${MEETINGS} meetings and a ${SEGMENTS}-segment transcript in ${Date.now() - seeding} ms`);
  desktop.console([{ cmd: "set_setting", args: { key: "onboarding_completed", value: "1" } }]);
  for (let run = 1; run <= RUNS; run++) {
    const pageLoaded = await timePageLoad(desktop.env);
    const { launch, page, afterLoad, transcript } = await timeRun(desktop);
    console.log(
      `run ${run}: ${MEETINGS} meetings painted ${launch} ms after launch through WebDriver ` +
        `(${page} ms after the page started, ${afterLoad} ms after its load event); ` +
        `started directly, the app's page loads ${pageLoaded} ms after start, ` +
        `so the list is on screen about ${pageLoaded + afterLoad} ms after start; ` +
        `${SEGMENTS}-segment transcript painted ${transcript} ms after the click`,
    );
  }
} finally {
  desktop.stop();
}
