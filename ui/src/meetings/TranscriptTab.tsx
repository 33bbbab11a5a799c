import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef } from "react";
import { formatTranscriptTime } from "../format";
import type { TranscriptSegment } from "../types";

interface TranscriptTabProps {
  meetingId: number;
  segments: readonly TranscriptSegment[];
}

const ESTIMATED_ROW_HEIGHT = 44;

// Rows are measured as they appear, since long segments wrap onto several
// lines; only the rows near the view are in the document.
export function TranscriptTab({ meetingId, segments }: TranscriptTabProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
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
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              className="transcript-row"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              <span className="transcript-time">{formatTranscriptTime(segment.start_ms)}</span>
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
