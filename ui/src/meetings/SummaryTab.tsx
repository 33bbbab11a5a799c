import { Icon } from "../components/Icon";
import type { MeetingStatus, SummaryResponse } from "../types";
import { type SummaryStep, receivedText, summaryOrigin, summaryStepText } from "./rules";

interface SummaryTabProps {
  summary: SummaryResponse | null;
  status: MeetingStatus;
  // Where the summary being written has got to, once the core has said.
  step?: SummaryStep | null;
}

export function SummaryTab({ summary, status, step = null }: SummaryTabProps) {
  const origin = summary ? summaryOrigin(summary) : null;
  if (!summary) {
    return (
      <div className="tab-empty">
        <Icon name="file-text" size={28} />
        {status === "summarizing" ? (
          <>
            <p>
              <span className="pulse-dot" /> {step ? summaryStepText(step) : "Generating summary..."}
            </p>
            {step && step.receivedChars > 0 && <p className="summary-received">{receivedText(step.receivedChars)}</p>}
          </>
        ) : (
          <p>No summary available</p>
        )}
      </div>
    );
  }
  return (
    <div className="summary">
      <section>
        <h3 className="section-heading">Overview</h3>
        <p className="summary-overview">{summary.overview}</p>
      </section>
      <section>
        <h3 className="section-heading">Key Points</h3>
        <ul className="key-points">
          {summary.key_points.map((point, index) => (
            <li key={index}>{point}</li>
          ))}
        </ul>
      </section>
      {summary.decisions.length > 0 && (
        <section>
          <h3 className="section-heading">Decisions</h3>
          <ul className="decisions">
            {summary.decisions.map((decision, index) => (
              <li key={index}>
                <Icon name="chevron-right" size={14} className="decision-mark" />
                <span>{decision}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {origin && <p className="summary-origin">{origin}</p>}
    </div>
  );
}
