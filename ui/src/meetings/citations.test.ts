import { describe, expect, it } from "vitest";
import { answerPieces, segmentAt } from "./citations";

describe("answerPieces", () => {
  const cases: { answer: string; marks: { text: string; meetingId: number | null; startMs: number }[] }[] = [
    { answer: "Budget cut [03:15].", marks: [{ text: "[03:15]", meetingId: null, startMs: 195000 }] },
    { answer: "Late [1:02:03]", marks: [{ text: "[1:02:03]", meetingId: null, startMs: 3723000 }] },
    { answer: "Short [5:07]", marks: [{ text: "[5:07]", meetingId: null, startMs: 307000 }] },
    { answer: "Of two [M12 03:15]", marks: [{ text: "[M12 03:15]", meetingId: 12, startMs: 195000 }] },
    { answer: "Bracket inside [[04:00]]", marks: [{ text: "[04:00]", meetingId: null, startMs: 240000 }] },
    {
      answer: "Malformed: [61:00] [00:60] [3:5] [1:2:03] [123:00:00] [ 03:15] [03:15:] [M 03:15] [03:15, 04:00] [03:15",
      marks: [],
    },
  ];
  it.each(cases)("reads the marks of $answer", ({ answer, marks }) => {
    const pieces = answerPieces(answer);
    expect(pieces.map((piece) => piece.text).join("")).toBe(answer);
    const found = pieces.flatMap((piece) =>
      "mark" in piece ? [{ text: piece.text, meetingId: piece.mark.meetingId, startMs: piece.mark.startMs }] : [],
    );
    expect(found).toEqual(marks);
  });
});

describe("segmentAt", () => {
  const segments = [
    { id: 1, start_ms: 0 },
    { id: 2, start_ms: 6400 },
    { id: 3, start_ms: 12000 },
  ];
  it.each([
    [0, 1],
    [6000, 2],
    [11999, 2],
    [12000, 3],
    [99000, 3],
  ])("puts %i ms in segment %i", (ms, id) => {
    expect(segmentAt(segments, ms)?.id).toBe(id);
  });
  it("has nothing in an empty transcript", () => expect(segmentAt([], 0)).toBeNull());
});
