import type { ReactNode } from "react";

interface ModelRowMainProps {
  selectable: boolean;
  active: boolean;
  children: ReactNode;
}

// A model row's name and size. On a row that can be made the active model
// it is a button, so the keyboard reaches it too; it has no handler of its
// own, its click goes on to the row's.
export function ModelRowMain({ selectable, active, children }: ModelRowMainProps) {
  return selectable ? (
    <button type="button" className="model-row-main" aria-pressed={active}>
      {children}
    </button>
  ) : (
    <div className="model-row-main">{children}</div>
  );
}
