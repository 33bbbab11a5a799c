import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { formatTranscriptTime } from "../format";
import type { TranscriptSegment } from "../api";
import type { LiveView, ShownLiveSegment } from "../recording/liveTranscript";
import { followsEnd } from "./rules";

// Scroll to this segment and mark it for a moment; a new nonce asks again.
export interface SegmentHighlight {
  segmentId: number;
  nonce: number;
}

interface TranscriptTabProps {
  meetingId: number;
  // The stored transcript, or while the meeting records, what was said so far.
  segments: readonly ShownSegment[];
  // Given while the meeting records: the view follows the newest segment.
  live?: LiveView | null;
  highlight?: SegmentHighlight | null;
  // Given when there is audio to play: clicking a row's time moves the player there.
  onSeek?: ((ms: number) => void) | undefined;
}

const ESTIMATED_ROW_HEIGHT = 44;
// What lies below the last row while listening: the list's padding and the marker.
const LISTENING_MARKER_SPACE = 64;
export const HIGHLIGHT_MS = 2400;
export const LIVE_PAUSED_TEXT =
  "Live transcript paused: the machine is busy; the full transcript follows after the recording";

type ShownSegment = TranscriptSegment | ShownLiveSegment;

const segmentId = (segment: ShownSegment) => ("id" in segment ? segment.id : null);
const isDraft = (segment: ShownSegment) => "draft" in segment && segment.draft === true;

function rowClass(segment: ShownSegment, flashId: number | null): string {
  const id = segmentId(segment);
  const flash = id !== null && id === flashId ? " flash" : "";
  return `transcript-row${flash}${isDraft(segment) ? " draft" : ""}`;
}

// Rows are measured as they appear, since long segments wrap onto several
// lines; only the rows near the view are in the document.
export function TranscriptTab({ meetingId, segments, live = null, highlight = null, onSeek }: TranscriptTabProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const lastTop = useRef(0);
  const [flashId, setFlashId] = useState<number | null>(null);
  const [following, setFollowing] = useState(true);
  const virtualizer = useVirtualizer({
    count: segments.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_ROW_HEIGHT,
    getItemKey: (index) => segmentId(segments[index]!) ?? index,
    overscan: 10,
    paddingStart: 12,
    paddingEnd: 20,
    scrollPaddingEnd: live?.listening ? LISTENING_MARKER_SPACE : 0,
  });
  const isLive = live !== null;
  // Shown again whenever the segments change, not only their count: final
  // text taking a draft's place may wrap onto more lines than it did.
  const showEnd = useCallback(() => {
    if (segments.length > 0) virtualizer.scrollToIndex(segments.length - 1, { align: "end" });
  }, [segments, virtualizer]);

  // A new meeting starts at the top, or at the newest words while it
  // records; a refresh of the same one keeps the reader's place, and so
  // does the end of its recording.
  const showNewMeeting = useEffectEvent(() => {
    setFollowing(true);
    lastTop.current = 0;
    if (isLive) showEnd();
    else virtualizer.scrollToOffset(0);
  });
  useEffect(() => showNewMeeting(), [meetingId]);

  useEffect(() => {
    if (isLive && following) showEnd();
  }, [isLive, following, showEnd]);

  useEffect(() => {
    if (!highlight) return;
    const index = segments.findIndex((segment) => segmentId(segment) === highlight.segmentId);
    if (index < 0) return;
    virtualizer.scrollToIndex(index, { align: "center" });
    setFlashId(highlight.segmentId);
    const timer = window.setTimeout(() => setFlashId(null), HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [highlight, segments, virtualizer]);

  const onScroll = () => {
    const view = scrollRef.current;
    if (!view || !isLive) return;
    const place = {
      top: view.scrollTop,
      previousTop: lastTop.current,
      viewHeight: view.clientHeight,
      contentHeight: view.scrollHeight,
    };
    lastTop.current = view.scrollTop;
    setFollowing((current) => followsEnd(current, place));
  };

  if (segments.length === 0 && !isLive) {
    return (
      <div className="tab-empty">
        <p>No transcript available</p>
      </div>
    );
  }
  return (
    <>
      {live?.paused && (
        <p className="transcript-live-paused" role="status">
          <Icon name="clock" size={14} />
          {LIVE_PAUSED_TEXT}
        </p>
      )}
      {segments.length === 0 ? (
        <div className="tab-empty">{live?.listening ? <ListeningMarker hint /> : <p>No words yet</p>}</div>
      ) : (
        <div ref={scrollRef} className="transcript-scroll" onScroll={onScroll}>
          <div className="transcript" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const segment = segments[item.index]!;
              const id = segmentId(segment);
              return (
                <div
                  key={item.key}
                  ref={virtualizer.measureElement}
                  data-index={item.index}
                  data-segment-id={id ?? undefined}
                  className={rowClass(segment, flashId)}
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  <TranscriptRow segment={segment} onSeek={onSeek} />
                </div>
              );
            })}
          </div>
          {live?.listening && <ListeningMarker />}
        </div>
      )}
      {isLive && !following && segments.length > 0 && (
        <button
          type="button"
          className="transcript-jump"
          onClick={() => {
            setFollowing(true);
            showEnd();
          }}
        >
          <Icon name="arrow-down" size={14} />
          Jump to latest
        </button>
      )}
    </>
  );
}

interface TranscriptRowProps {
  segment: ShownSegment;
  onSeek?: ((ms: number) => void) | undefined;
}

function TranscriptRow({ segment, onSeek }: TranscriptRowProps) {
  const time = formatTranscriptTime(segment.start_ms);
  return (
    <>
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
    </>
  );
}

// Said while the transcriber listens; with the hint, before any word has come.
function ListeningMarker({ hint = false }: { hint?: boolean }) {
  return (
    <div className="transcript-listening" role="status">
      <span className="transcript-listening-dot" aria-hidden="true" />
      <span>Listening…</span>
      {hint && <span className="transcript-listening-hint">Words appear here a few seconds after they are said.</span>}
    </div>
  );
}
