// The moments an answer cites, as the core writes and reads them: "[MM:SS]",
// "[H:MM:SS]" past the first hour, and "[M12 03:45]" for a moment of meeting
// 12 in an answer about several meetings. Anything else in brackets is text.

export interface CitationMark {
  meetingId: number | null;
  startMs: number;
}

export type AnswerPiece = { text: string } | { text: string; mark: CitationMark };

const MARK = /\[(?:M(\d{1,18}) )?(?:(\d{1,2}):(\d{2}):(\d{2})|(\d{1,2}):(\d{2}))\]/g;

function markFrom(match: RegExpExecArray): CitationMark | null {
  const [, meeting, hours, longMinutes, longSeconds, minutes, seconds] = match;
  const h = hours === undefined ? 0 : Number(hours);
  const m = Number(hours === undefined ? minutes : longMinutes);
  const s = Number(hours === undefined ? seconds : longSeconds);
  if (m > 59 || s > 59) return null;
  return { meetingId: meeting === undefined ? null : Number(meeting), startMs: ((h * 60 + m) * 60 + s) * 1000 };
}

// The answer cut into plain text and marks, in order; joined, the pieces'
// texts give the answer back unchanged.
export function answerPieces(answer: string): AnswerPiece[] {
  const pieces: AnswerPiece[] = [];
  let at = 0;
  for (const match of answer.matchAll(MARK)) {
    const mark = markFrom(match);
    if (!mark) continue;
    const start = match.index ?? 0;
    if (start > at) pieces.push({ text: answer.slice(at, start) });
    pieces.push({ text: match[0], mark });
    at = start + match[0].length;
  }
  if (at < answer.length) pieces.push({ text: answer.slice(at) });
  return pieces;
}

// The segment a moment falls in: the last one that starts at or before it
// (times in citations are whole seconds), else the first.
export function segmentAt<T extends { id: number; start_ms: number }>(segments: T[], startMs: number): T | null {
  let found: T | null = null;
  for (const segment of segments) {
    if (Math.floor(segment.start_ms / 1000) * 1000 > startMs) break;
    found = segment;
  }
  return found ?? segments[0] ?? null;
}
