// export_meeting through corvane-console, its subtitles read back by two
// independent parsers (SubRip and a WebVTT validator) as other tools would.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import SrtParser from "srt-parser-2";
import webvtt from "webvtt-parser";

const CONSOLE = process.env.CORVANE_CONSOLE;
const SEED = process.env.CORVANE_SEED;
assert.ok(CONSOLE && SEED, "CORVANE_CONSOLE and CORVANE_SEED must name the built programs");

const full = {
  title: "Budget: Q3/Q4 review?",
  created_at: "2026-03-04 09:15:00",
  duration_seconds: 3725,
  status: "complete",
  transcript: [
    { speaker: "You", start_ms: 1500, end_ms: 4250, content: "Let's start with the budget." },
    { speaker: "Other", start_ms: 65_000, end_ms: 70_010, content: "Numbers <look> good & on track --> yes" },
    { speaker: "Ana María", start_ms: 3_599_999, end_ms: 3_725_000, content: "Réunion terminée, merci 🎉" },
  ],
  summary: { overview: "We went through the budget.", key_points: ["Spend is flat"], decisions: ["Keep the plan"] },
  action_items: [
    { description: "Send the deck", assignee: "Ana", completed: false },
    { description: "Book the room", assignee: null, completed: true },
  ],
};

const bare = {
  title: null,
  created_at: "2026-03-05 18:00:00",
  duration_seconds: null,
  status: "complete",
  transcript: [
    { speaker: null, start_ms: 0, end_ms: 900, content: "No speakers here." },
    { speaker: null, start_ms: 900, end_ms: 900, content: "Nor a length." },
  ],
};

// The full table of named character references, as a conforming WebVTT reader has.
const entities = JSON.parse(
  readFileSync(createRequire(import.meta.url).resolve("webvtt-parser/html-entities.json"), "utf8"),
);

const srtSeconds = (ms) => ms / 1000;

describe("exported meetings", () => {
  let dataHome;
  let ids;
  const run = (requests) => {
    const input = requests.map((request, id) => JSON.stringify({ id, ...request })).join("\n");
    const output = execFileSync(CONSOLE, [], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      input: `${input}\n`,
      encoding: "utf8",
    });
    return output
      .split("\n")
      .filter((line) => line.startsWith('{"id"'))
      .map((line) => JSON.parse(line));
  };
  const exportAs = (id, format) => {
    const [reply] = run([{ cmd: "export_meeting", args: { id, format } }]);
    assert.ok(reply.ok, JSON.stringify(reply));
    return reply.result;
  };

  before(() => {
    dataHome = mkdtempSync(join(tmpdir(), "corvane-export-"));
    const output = execFileSync(SEED, [], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      input: JSON.stringify({ meetings: [full, bare] }),
      encoding: "utf8",
    });
    ids = JSON.parse(output).ids;
  });

  after(() => rmSync(dataHome, { recursive: true, force: true }));

  for (const [name, meeting] of [
    ["with notes and speakers", full],
    ["without either", bare],
  ]) {
    test(`SubRip ${name} parses to the same cues`, () => {
      const file = exportAs(ids[meeting === full ? 0 : 1], "srt");
      assert.equal(file.mime_type, "application/x-subrip");
      assert.match(file.file_name, /^2026-03-0[45] .+\.srt$/);
      const cues = new SrtParser().fromSrt(file.content);
      assert.equal(cues.length, meeting.transcript.length);
      cues.forEach((cue, index) => {
        const segment = meeting.transcript[index];
        assert.equal(cue.startSeconds, srtSeconds(segment.start_ms));
        assert.equal(cue.endSeconds, srtSeconds(Math.max(segment.end_ms, segment.start_ms + 1)));
        assert.ok(cue.text.endsWith(segment.content.replace("-->", "->")), cue.text);
        if (segment.speaker) assert.ok(cue.text.startsWith(`${segment.speaker}: `), cue.text);
      });
    });

    test(`WebVTT ${name} validates and parses to the same cues`, () => {
      const file = exportAs(ids[meeting === full ? 0 : 1], "vtt");
      assert.equal(file.mime_type, "text/vtt");
      const tree = new webvtt.WebVTTParser(entities).parse(file.content, "metadata");
      assert.deepEqual(tree.errors, []);
      assert.equal(tree.cues.length, meeting.transcript.length);
      tree.cues.forEach((cue, index) => {
        const segment = meeting.transcript[index];
        assert.equal(cue.startTime, segment.start_ms / 1000);
        assert.equal(cue.endTime, Math.max(segment.end_ms, segment.start_ms + 1) / 1000);
        // The cue's own markup tree: a voice span around the words, which come back unescaped.
        const voice = cue.tree.children.find((node) => node.name === "v");
        if (segment.speaker) {
          assert.equal(voice?.value, segment.speaker);
          assert.equal(voice.children.map((node) => node.value).join(""), segment.content);
        } else {
          assert.equal(voice, undefined);
          assert.equal(cue.tree.children.map((node) => node.value).join(""), segment.content);
        }
      });
    });
  }

  test("Markdown carries the notes, the action items as tasks and the transcript", () => {
    const file = exportAs(ids[0], "markdown");
    assert.equal(file.file_name, "2026-03-04 Budget Q3 Q4 review.md");
    assert.equal(file.mime_type, "text/markdown");
    for (const line of [
      "# Budget: Q3/Q4 review?",
      "## Overview",
      "## Key Points",
      "## Decisions",
      "- [ ] Send the deck (Ana)",
      "- [x] Book the room",
      "[00:01] You: Let's start with the budget.",
      "[59:59] Ana María: Réunion terminée, merci 🎉",
    ]) {
      assert.ok(file.content.split("\n").includes(line), line);
    }
    const bareFile = exportAs(ids[1], "markdown");
    assert.equal(bareFile.file_name, "2026-03-05 Meeting.md");
    assert.ok(!bareFile.content.includes("## Overview"));
    assert.ok(bareFile.content.includes("[00:00] No speakers here."));
  });

  test("JSON is the meeting detail with a format version", () => {
    const file = exportAs(ids[0], "json");
    const document = JSON.parse(file.content);
    assert.equal(document.format_version, 1);
    assert.equal(document.meeting.title, full.title);
    assert.deepEqual(
      document.transcript.map((segment) => segment.content),
      full.transcript.map((s) => s.content),
    );
    // The detail's summary also says how it was made; a seeded one names the fixture.
    assert.deepEqual(document.summary, {
      ...full.summary,
      provider: "corvane-seed",
      model: "fixture",
      context_window: null,
      parts: null,
      template_id: null,
      template_name: null,
    });
    assert.equal(document.action_items.length, 2);
    assert.equal(exportAs(ids[0], "txt").content.split("\n")[0], "[00:01] You: Let's start with the budget.");
  });

  test("an unknown format or meeting is a clear error", () => {
    const [format, meeting] = run([
      { cmd: "export_meeting", args: { id: ids[0], format: "pdf" } },
      { cmd: "export_meeting", args: { id: 9999, format: "srt" } },
    ]);
    assert.deepEqual(format, {
      id: 0,
      ok: false,
      error: 'Unknown export format "pdf": expected markdown, txt, srt, vtt or json',
    });
    assert.deepEqual(meeting, { id: 1, ok: false, error: "Meeting not found" });
  });
});
