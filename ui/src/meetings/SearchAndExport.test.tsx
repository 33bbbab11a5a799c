// The sidebar search and the Export menu against a stand-in core: debouncing
// and stale answers, marking matched words safely, the jump to a segment, and
// exporting through the save command.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MainApp } from "../main/MainApp";
import { installFakeShell, meeting } from "../test/fakeShell";
import type { SearchResult, TranscriptSegment } from "../api";
import { exportFailureText } from "./exportActions";
import { highlightedSnippet } from "./SearchResults";
import { SEARCH_DEBOUNCE_MS } from "./useMeetingSearch";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const wait = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));

const segments: TranscriptSegment[] = Array.from({ length: 5 }, (_, index) => ({
  id: 100 + index,
  meeting_id: 1,
  speaker: "You",
  start_ms: index * 7000,
  end_ms: index * 7000 + 5000,
  content: `Line ${index}`,
}));

const hit = (query: string): SearchResult[] => [
  {
    id: 1,
    title: "Budget",
    created_at: "2025-03-10 09:00:00",
    duration_seconds: 60,
    hits: [
      {
        kind: "segment",
        segment_id: 103,
        start_ms: 21000,
        speaker: "You",
        snippet: `<b>${query}</b> and more`,
        ranges: [{ start: 3, end: 3 + query.length }],
      },
    ],
  },
];

function shell() {
  return installFakeShell({
    get_setting: (args: { key?: string } | undefined) => (args?.key === "onboarding_completed" ? "1" : null),
    list_meetings: () => [meeting(2, { title: "Other" }), meeting(1, { title: "Budget", duration_seconds: 60 })],
    get_meeting_detail: (args: { id?: number } | undefined) => ({
      meeting: meeting(args!.id!, { title: args!.id === 1 ? "Budget" : "Other", duration_seconds: 60 }),
      transcript: args!.id === 1 ? segments : [],
      summary: null,
      action_items: [],
    }),
    search_meetings: (args: { query?: string } | undefined) => hit(String(args?.query)),
    export_meeting: (args: { format?: string } | undefined) => ({
      file_name: `2025-03-10 Budget.${args?.format === "markdown" ? "md" : args?.format}`,
      mime_type: "text/plain",
      content: "[00:00] You: Line 0\n",
    }),
    save_file: (args: { suggestedName?: string } | undefined) => `/home/me/Documents/${args?.suggestedName}`,
    show_in_folder: null,
  });
}

afterEach(() => vi.restoreAllMocks());

describe("highlightedSnippet", () => {
  it("marks UTF-16 ranges, keeps markup as text and ignores ranges out of bounds", () => {
    const { container } = render(
      <p>
        {highlightedSnippet("🎉 <i>Zürich</i> café", [
          { start: 6, end: 12 },
          { start: 17, end: 21 },
          { start: 40, end: 44 },
        ])}
      </p>,
    );
    expect([...container.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual(["Zürich", "café"]);
    expect(container.querySelector("i")).toBeNull();
    expect(container.textContent).toBe("🎉 <i>Zürich</i> café");
  });
});

describe("sidebar search", () => {
  it("asks once typing pauses, marks the matched words as text and clears on Escape", async () => {
    const fake = shell();
    render(<MainApp />);
    await flush();
    const field = screen.getByRole("searchbox", { name: "Search meetings" });
    fireEvent.change(field, { target: { value: "bu" } });
    fireEvent.change(field, { target: { value: "budg" } });
    await wait(SEARCH_DEBOUNCE_MS + 20);
    expect(fake.calls.filter((call) => call.command === "search_meetings").map((call) => call.args)).toEqual([
      { query: "budg" },
    ]);
    const mark = document.querySelector(".search-hit mark")!;
    expect(mark.textContent).toBe("budg");
    expect(document.querySelector(".search-hit b")).toBeNull();
    expect(document.querySelector(".meeting-list")).toBeNull();

    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".meeting-list")).not.toBeNull();
  });

  it("Ctrl+K and Ctrl+F focus the field", async () => {
    shell();
    render(<MainApp />);
    await flush();
    for (const key of ["k", "f"]) {
      (document.activeElement as HTMLElement | null)?.blur();
      fireEvent.keyDown(window, { key, ctrlKey: true });
      expect(document.activeElement).toBe(screen.getByRole("searchbox"));
    }
  });

  it("choosing a hit opens the transcript at the segment and moves the player", async () => {
    shell();
    render(<MainApp />);
    await flush();
    fireEvent.click(screen.getByText("Other", { selector: ".meeting-item-title" }));
    await flush();
    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "line" } });
    await wait(SEARCH_DEBOUNCE_MS + 20);
    fireEvent.click(document.querySelector(".search-hit")!);
    await flush();
    await flush();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Budget");
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Transcript");
    expect(document.querySelector("audio")!.currentTime).toBe(21);
    expect(screen.getByText("0:21 / 1:00")).toBeTruthy();
  });
});

describe("Export menu", () => {
  it("saves the chosen format under its suggested name and says where", async () => {
    const fake = shell();
    render(<MainApp />);
    await flush();
    fireEvent.click(screen.getByText("Budget", { selector: ".meeting-item-title" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Markdown.md",
      "Plain text.txt",
      "SubRip subtitles.srt",
      "WebVTT subtitles.vtt",
      "JSON.json",
      "Copy transcript",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: /SubRip/ }));
    await flush();
    await flush();
    expect(fake.calls.filter((call) => ["export_meeting", "save_file"].includes(call.command))).toEqual([
      { command: "export_meeting", args: { id: 1, format: "srt" } },
      { command: "save_file", args: { suggestedName: "2025-03-10 Budget.srt", content: "[00:00] You: Line 0\n" } },
    ]);
    expect(screen.getByRole("status").textContent).toBe("Saved 2025-03-10 Budget.srtShow in folder");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show in folder" }));
    await flush();
    expect(fake.calls.filter((call) => call.command === "show_in_folder")).toEqual([
      { command: "show_in_folder", args: { path: "/home/me/Documents/2025-03-10 Budget.srt" } },
    ]);
  });

  it("says in a sentence why a file could not be saved", async () => {
    const fake = shell();
    fake.failures.set("save_file", "IO error: No space left on device (os error 28)");
    render(<MainApp />);
    await flush();
    fireEvent.click(screen.getByText("Budget", { selector: ".meeting-item-title" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: /Markdown/ }));
    await flush();
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(
      "Couldn't save the file: no space left on device (os error 28).",
    );
  });

  it.each([
    ["export", "Meeting not found", "Couldn't export this meeting: meeting not found."],
    ["save", "Saving files needs the desktop app", "Couldn't save the file: saving files needs the desktop app."],
    [
      "copy",
      new Error("The clipboard refused the text"),
      "Couldn't copy the transcript: the clipboard refused the text.",
    ],
    [
      "show",
      "Failed to start xdg-open: not found",
      "Couldn't show the file in its folder: failed to start xdg-open: not found.",
    ],
    ["save", "Database error: disk I/O error", "Couldn't save the file: Database error: disk I/O error."],
    ["export", "", "Couldn't export this meeting."],
  ] as const)("a failed %s of %o reads %o", (step, failure, text) => {
    expect(exportFailureText(step, failure)).toBe(text);
  });

  it("copies the plain transcript to the clipboard", async () => {
    shell();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<MainApp />);
    await flush();
    fireEvent.click(screen.getByText("Budget", { selector: ".meeting-item-title" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy transcript" }));
    await flush();
    await flush();
    expect(writeText).toHaveBeenCalledWith("[00:00] You: Line 0\n");
    expect(screen.getByRole("status").textContent).toBe("Transcript copied");
  });
});
