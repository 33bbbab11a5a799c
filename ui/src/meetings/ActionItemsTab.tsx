import { Icon } from "../components/Icon";
import type { ActionItem, MeetingStatus } from "../types";
import { isBusy } from "./rules";

export function ActionItemsTab({ items, status }: { items: readonly ActionItem[]; status: MeetingStatus }) {
  if (items.length === 0) {
    const working = isBusy(status);
    return (
      <div className="tab-empty">
        <Icon name="check-circle" size={28} />
        {working ? (
          <p>
            <span className="pulse-dot" /> Extracting action items...
          </p>
        ) : (
          <p>No action items were found for this meeting</p>
        )}
      </div>
    );
  }
  return (
    <ul className="action-items">
      {items.map((item) => (
        <li key={item.id} className="action-item">
          <span
            className={`action-check${item.completed ? " done" : ""}`}
            role="img"
            aria-label={item.completed ? "Done" : "Open"}
          >
            {item.completed && (
              <svg viewBox="0 0 12 12" width="10" height="10" aria-hidden="true">
                <path d="M2.5 6.2l2.3 2.3 4.7-4.9" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
              </svg>
            )}
          </span>
          <div className="action-body">
            <p className="action-description">{item.description}</p>
            {item.assignee && <p className="action-assignee">Assigned to {item.assignee}</p>}
          </div>
        </li>
      ))}
    </ul>
  );
}
