// Small solid shapes the recording controls draw beside the outline icons.
import { Outline } from "../components/Icon";
import "../styles/recording.css";

export function StopSquare({ size = 10 }: { size?: number }) {
  return <span className="glyph-stop" style={{ width: size, height: size }} aria-hidden="true" />;
}

export function RecordDot({ size = 10 }: { size?: number }) {
  return <span className="glyph-record" style={{ width: size, height: size }} aria-hidden="true" />;
}

export function ChevronUp({ size = 14 }: { size?: number }) {
  return <Outline paths={["M18 15l-6-6-6 6"]} size={size} strokeWidth={1.75} />;
}

// Solid versions of the pause and play shapes: outlines get lost at the
// small sizes of the recording buttons.
export function PauseBars({ size = 12 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 12 12" fill="currentColor" aria-hidden="true" focusable="false">
      <rect x="2" y="1.5" width="2.75" height="9" rx="0.9" />
      <rect x="7.25" y="1.5" width="2.75" height="9" rx="0.9" />
    </svg>
  );
}

export function PlayTriangle({ size = 12 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 12 12" fill="currentColor" aria-hidden="true" focusable="false">
      <path d="M3.2 1.9a.8.8 0 0 1 1.22-.68l6.05 3.93a1 1 0 0 1 0 1.7l-6.05 3.93a.8.8 0 0 1-1.22-.68z" />
    </svg>
  );
}

export function ChevronDown({ size = 12 }: { size?: number }) {
  return <Outline paths={["M6 9l6 6 6-6"]} size={size} strokeWidth={2} />;
}
