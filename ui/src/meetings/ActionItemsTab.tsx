import { useEffect, useState } from "react";
import { Icon } from "../components/Icon";
import type { ActionItem, MeetingStatus } from "../api";
import { isBusy } from "./rules";

interface ActionItemsTabProps {
  items: readonly ActionItem[];
  status: MeetingStatus;
  // Stores a tick; without it the items are read-only.
  onToggle?: (id: number, completed: boolean) => void;
}

export function ActionItemsTab({ items, status, onToggle }: ActionItemsTabProps) {
  // A tick shows at once; the reloaded items then confirm (or undo) it.
  const [ticked, setTicked] = useState<Readonly<Record<number, boolean>>>({});
  useEffect(() => setTicked({}), [items]);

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
      {items.map((item) => {
        const completed = ticked[item.id] ?? item.completed;
        const toggle = () => {
          setTicked((current) => ({ ...current, [item.id]: !completed }));
          onToggle?.(item.id, !completed);
        };
        return (
          <li key={item.id} className={`action-item${completed ? " completed" : ""}`}>
            <button
              type="button"
              className={`action-check${completed ? " done" : ""}`}
              role="checkbox"
              aria-checked={completed}
              aria-label={item.description}
              disabled={!onToggle}
              onClick={toggle}
            >
              {completed && (
                <svg viewBox="0 0 12 12" width="10" height="10" aria-hidden="true">
                  <path
                    d="M2.5 6.2l2.3 2.3 4.7-4.9"
                    fill="none"
                    stroke="currentColor"
                    strokeWidth="1.8"
                    strokeLinecap="round"
                    strokeLinejoin="round"
                  />
                </svg>
              )}
            </button>
            <div className="action-body">
              <p className="action-description">{item.description}</p>
              {item.assignee && <p className="action-assignee">Assigned to {item.assignee}</p>}
            </div>
          </li>
        );
      })}
    </ul>
  );
}
