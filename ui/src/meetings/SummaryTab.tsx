import { Icon } from "../components/Icon";
import type { MeetingStatus, SummaryResponse } from "../types";

export function SummaryTab({ summary, status }: { summary: SummaryResponse | null; status: MeetingStatus }) {
  if (!summary) {
    return (
      <div className="tab-empty">
        <Icon name="file-text" size={28} />
        {status === "summarizing" ? (
          <p>
            <span className="pulse-dot" /> Generating summary...
          </p>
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
    </div>
  );
}
