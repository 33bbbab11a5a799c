import { ProgressBar } from "../components/ProgressBar";
import { formatPercent } from "../format";
import type { MeetingStatus } from "../types";
import { bannerText } from "./rules";

interface StatusBannerProps {
  status: MeetingStatus;
  // The latest transcription percent, or null before the first one.
  percent: number | null;
}

// Across the top of the detail while the meeting is on the core's road. Only
// the sentence is a live region: a percent read out at every step would
// drown everything else; the bar carries the value for whoever asks.
export function StatusBanner({ status, percent }: StatusBannerProps) {
  const text = bannerText(status);
  if (!text) return null;
  return (
    <div className={`detail-banner detail-banner-${status}`}>
      <span className="pulse-dot" />
      <span className="detail-banner-text" role="status">
        {text}
      </span>
      {status === "transcribing" && (
        <div className="detail-banner-progress">
          <ProgressBar percent={percent ?? 0} label="Transcription progress" className="detail-banner-bar" />
          <span className="detail-banner-percent" aria-hidden="true">
            {percent === null ? "" : formatPercent(percent)}
          </span>
        </div>
      )}
    </div>
  );
}
