import { captionLines } from "../recording/liveTranscript";
import type { LiveSegment } from "../api";

// The newest words of the recording under the timer, cut to fit two lines;
// should a line still wrap further, the box keeps its bottom in sight.
export function LiveCaption({ segments }: { segments: readonly LiveSegment[] }) {
  const lines = captionLines(segments);
  if (lines.length === 0) return null;
  return (
    <div className="panel-caption" aria-label="Live transcript" aria-live="polite">
      <div className="panel-caption-lines">
        {lines.map((line, index) => (
          <p key={segments.length - lines.length + index} className="panel-caption-line">
            {line.speaker && (
              <span className="panel-caption-speaker" data-speaker={line.speaker}>
                {line.speaker}
              </span>
            )}
            {line.content}
          </p>
        ))}
      </div>
    </div>
  );
}
