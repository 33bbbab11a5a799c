import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState } from "react";
import { formatTranscriptTime } from "../format";
import type { TranscriptSegment } from "../types";

// Scroll to this segment and mark it for a moment; a new nonce asks again.
export interface SegmentHighlight {
  segmentId: number;
  nonce: number;
}

interface TranscriptTabProps {
  meetingId: number;
  segments: readonly TranscriptSegment[];
  highlight?: SegmentHighlight | null;
  // Given when there is audio to play: clicking a row's time moves the player there.
  onSeek?: ((ms: number) => void) | undefined;
}

const ESTIMATED_ROW_HEIGHT = 44;
export const HIGHLIGHT_MS = 2400;

// Rows are measured as they appear, since long segments wrap onto several
// lines; only the rows near the view are in the document.
export function TranscriptTab({ meetingId, segments, highlight = null, onSeek }: TranscriptTabProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [flashId, setFlashId] = useState<number | null>(null);
  const virtualizer = useVirtualizer({
    count: segments.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_ROW_HEIGHT,
    getItemKey: (index) => segments[index]?.id ?? index,
    overscan: 10,
    paddingStart: 12,
    paddingEnd: 20,
  });

  // A new meeting starts at the top; a refresh of the same one keeps the
  // reader's place.
  useEffect(() => {
    virtualizer.scrollToOffset(0);
  }, [meetingId, virtualizer]);

  useEffect(() => {
    if (!highlight) return;
    const index = segments.findIndex((segment) => segment.id === highlight.segmentId);
    if (index < 0) return;
    virtualizer.scrollToIndex(index, { align: "center" });
    setFlashId(highlight.segmentId);
    const timer = window.setTimeout(() => setFlashId(null), HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [highlight, segments, virtualizer]);

  if (segments.length === 0) {
    return (
      <div className="tab-empty">
        <p>No transcript available</p>
      </div>
    );
  }
  return (
    <div ref={scrollRef} className="transcript-scroll">
      <div className="transcript" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const segment = segments[item.index]!;
          const time = formatTranscriptTime(segment.start_ms);
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              data-segment-id={segment.id}
              className={`transcript-row${segment.id === flashId ? " flash" : ""}`}
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {onSeek ? (
                <button
                  type="button"
                  className="transcript-time transcript-seek"
                  title={`Play from ${time}`}
                  aria-label={`Play from ${time}`}
                  onClick={() => onSeek(segment.start_ms)}
                >
                  {time}
                </button>
              ) : (
                <span className="transcript-time">{time}</span>
              )}
              <p className="transcript-text">
                {segment.speaker && <span className="transcript-speaker">{segment.speaker}</span>}
                {segment.content}
              </p>
            </div>
          );
        })}
      </div>
    </div>
  );
}
