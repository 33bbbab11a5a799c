import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LiveView } from "../recording/liveTranscript";
import type { LiveSegment } from "../api";
import { LIVE_PAUSED_TEXT, TranscriptTab } from "./TranscriptTab";

const said = (count: number, from = 0): LiveSegment[] =>
  Array.from({ length: count }, (_, index) => ({
    start_ms: (from + index) * 3000,
    end_ms: (from + index) * 3000 + 2500,
    speaker: index % 2 === 0 ? "You" : "Other",
    content: `Sentence ${from + index}`,
  }));

const listening = (segments: LiveSegment[], changes: Partial<LiveView> = {}): LiveView => ({
  segments,
  paused: false,
  listening: true,
  ...changes,
});

// happy-dom lays nothing out: the scroll view's height of content and its
// scrolling are set by hand. The view is 800 high (test/setup.ts).
function scrollView(contentHeight: number) {
  const view = document.querySelector<HTMLElement>(".transcript-scroll")!;
  Object.defineProperty(view, "scrollHeight", { configurable: true, value: contentHeight });
  const scrolledTo = vi.fn();
  view.scrollTo = scrolledTo as typeof view.scrollTo;
  const scrollBy = (top: number) => {
    view.scrollTop = top;
    fireEvent.scroll(view);
  };
  return { scrolledTo, scrollBy };
}

const jumpButton = () => screen.queryByRole("button", { name: "Jump to latest" });

describe("a live transcript", () => {
  it("follows the newest segment until the reader scrolls up, then offers Jump to latest", () => {
    const first = said(40);
    const view = render(<TranscriptTab meetingId={2} segments={first} live={listening(first)} />);
    const { scrolledTo, scrollBy } = scrollView(4000);

    const more = [...first, ...said(1, 40)];
    view.rerender(<TranscriptTab meetingId={2} segments={more} live={listening(more)} />);
    expect(scrolledTo).toHaveBeenCalled();
    expect(jumpButton()).toBeNull();

    scrollBy(3200);
    scrollBy(2000);
    expect(jumpButton()).toBeTruthy();
    scrolledTo.mockClear();
    const evenMore = [...more, ...said(2, 41)];
    view.rerender(<TranscriptTab meetingId={2} segments={evenMore} live={listening(evenMore)} />);
    expect(scrolledTo).not.toHaveBeenCalled();

    fireEvent.click(jumpButton()!);
    expect(scrolledTo).toHaveBeenCalled();
    expect(jumpButton()).toBeNull();
  });

  it("follows again once the reader scrolls back down to the end", () => {
    const segments = said(40);
    render(<TranscriptTab meetingId={2} segments={segments} live={listening(segments)} />);
    const { scrollBy } = scrollView(4000);
    scrollBy(3200);
    scrollBy(1000);
    expect(jumpButton()).toBeTruthy();
    scrollBy(3190);
    expect(jumpButton()).toBeNull();
  });

  it.each<[string, LiveView, { marker: boolean; notice: boolean }]>([
    ["listening: the marker, no notice", listening(said(3)), { marker: true, notice: false }],
    ["paused by the user: neither", listening(said(3), { listening: false }), { marker: false, notice: false }],
    [
      "fallen behind: the notice instead of the marker",
      listening(said(3), { listening: false, paused: true }),
      { marker: false, notice: true },
    ],
  ])("%s", (_, live, expected) => {
    render(<TranscriptTab meetingId={2} segments={live.segments} live={live} />);
    expect(screen.queryByText("Listening…") !== null).toBe(expected.marker);
    expect(screen.queryByText(LIVE_PAUSED_TEXT) !== null).toBe(expected.notice);
    expect(document.querySelectorAll(".transcript-row")).toHaveLength(3);
  });

  it("before the first words, says it is listening instead of that there is no transcript", () => {
    render(<TranscriptTab meetingId={2} segments={[]} live={listening([])} />);
    expect(screen.getByText("Listening…")).toBeTruthy();
    expect(screen.queryByText("No transcript available")).toBeNull();
  });

  it("a stored transcript neither follows nor listens", () => {
    const stored = said(40).map((segment, index) => ({ ...segment, id: index + 1, meeting_id: 1 }));
    render(<TranscriptTab meetingId={1} segments={stored} />);
    const { scrollBy } = scrollView(4000);
    scrollBy(3200);
    scrollBy(1000);
    expect(jumpButton()).toBeNull();
    expect(screen.queryByText("Listening…")).toBeNull();
  });
});
