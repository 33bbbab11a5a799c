import { Icon } from "../components/Icon";
import { usePopoverMenu } from "../components/usePopoverMenu";

interface MeetingMenuProps {
  onRename: () => void;
  onDelete: () => void;
}

// The detail header's "more" menu.
export function MeetingMenu({ onRename, onDelete }: MeetingMenuProps) {
  const { open, setOpen, menuId, rootRef, buttonRef, itemRef, onMenuKey } = usePopoverMenu();
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="export-menu meeting-menu" ref={rootRef}>
      <button
        ref={buttonRef}
        type="button"
        className="button button-secondary button-icon"
        title="More actions"
        aria-label="More actions"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((current) => !current)}
      >
        <Icon name="more" size={16} />
      </button>
      {open && (
        <div id={menuId} className="export-popover" role="menu" aria-label="Meeting" onKeyDown={onMenuKey}>
          <button ref={itemRef(0)} type="button" role="menuitem" className="export-item" onClick={choose(onRename)}>
            <Icon name="pencil" size={15} />
            <span className="export-item-label">Rename</span>
          </button>
          <div className="export-separator" role="separator" />
          <button
            ref={itemRef(1)}
            type="button"
            role="menuitem"
            className="export-item export-item-danger"
            onClick={choose(onDelete)}
          >
            <Icon name="trash" size={15} />
            <span className="export-item-label">Delete meeting…</span>
            <span className="export-item-hint">Del</span>
          </button>
        </div>
      )}
    </div>
  );
}
