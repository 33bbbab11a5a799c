import { useState } from "react";
import { Icon } from "../components/Icon";
import type { MeetingStatus, SummaryResponse } from "../api";
import { type SummaryStep, receivedText, summaryOrigin, summaryStepText } from "./rules";
import { useSummaryTemplates } from "./useSummaryTemplates";

interface SummaryTabProps {
  summary: SummaryResponse | null;
  status: MeetingStatus;
  // Where the summary being written has got to, once the core has said.
  step?: SummaryStep | null;
  // Writes the summary again with the chosen template; absent while that
  // cannot be done.
  onSummarise?: ((templateId: number) => void) | undefined;
}

export function SummaryTab({ summary, status, step = null, onSummarise }: SummaryTabProps) {
  const origin = summary ? summaryOrigin(summary) : null;
  const again = onSummarise && <SummariseAgain current={summary?.template_id ?? null} onSummarise={onSummarise} />;
  if (!summary) {
    return (
      <div className="tab-empty">
        {again}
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
      {again}
    </div>
  );
}

// "Summarise again" with a template: the one that made the summary is
// offered first.
function SummariseAgain({ current, onSummarise }: { current: number | null; onSummarise: (id: number) => void }) {
  const { templates } = useSummaryTemplates();
  const [chosen, setChosen] = useState<number | null>(null);
  const shown = templates.filter((entry) => !entry.hidden || entry.id === current);
  if (shown.length === 0) return null;
  const selected = chosen ?? current ?? shown[0]!.id;
  return (
    <div className="summarise-again">
      <label className="summarise-again-label" htmlFor="summary-template">
        Template
      </label>
      <select
        id="summary-template"
        className="select summarise-again-select"
        value={selected}
        onChange={(event) => setChosen(Number(event.target.value))}
      >
        {shown.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.name}
          </option>
        ))}
      </select>
      <button type="button" className="button button-secondary" onClick={() => onSummarise(selected)}>
        <Icon name="refresh" size={14} />
        Summarise again
      </button>
    </div>
  );
}
