import { ProgressBar } from "../components/ProgressBar";
import { formatPercent } from "../format";
import type { MeetingStatus } from "../api";
import { type SummaryStep, bannerText, receivedText, summaryPercent, summaryStepText } from "./rules";

interface StatusBannerProps {
  status: MeetingStatus;
  // The latest transcription percent, or null before the first one.
  percent: number | null;
  // Where the summary being written has got to, once the core has said.
  summaryStep?: SummaryStep | null;
}

// Across the top of the detail while the meeting is on the core's road. Only
// the sentence is a live region: a percent read out at every step would
// drown everything else; the bar carries the value for whoever asks.
export function StatusBanner({ status, percent, summaryStep = null }: StatusBannerProps) {
  const text = bannerText(status);
  if (!text) return null;
  const step = status === "summarizing" ? summaryStep : null;
  const stepPercent = step ? summaryPercent(step) : null;
  return (
    <div className={`detail-banner detail-banner-${status}`}>
      <span className="pulse-dot" />
      <span className="detail-banner-text" role="status">
        {step ? summaryStepText(step) : text}
      </span>
      {step && step.receivedChars > 0 && (
        <span className="detail-banner-detail" aria-hidden="true">
          {receivedText(step.receivedChars)}
        </span>
      )}
      {status === "transcribing" && (
        <div className="detail-banner-progress">
          <ProgressBar percent={percent ?? 0} label="Transcription progress" className="detail-banner-bar" />
          <span className="detail-banner-percent" aria-hidden="true">
            {percent === null ? "" : formatPercent(percent)}
          </span>
        </div>
      )}
      {stepPercent !== null && (
        <div className="detail-banner-progress">
          <ProgressBar percent={stepPercent} label="Summary progress" className="detail-banner-bar" />
        </div>
      )}
    </div>
  );
}
