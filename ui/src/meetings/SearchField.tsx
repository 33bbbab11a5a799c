import { forwardRef, type KeyboardEvent } from "react";
import { Icon } from "../components/Icon";

interface SearchFieldProps {
  value: string;
  onChange: (value: string) => void;
}

export const SearchField = forwardRef<HTMLInputElement, SearchFieldProps>(function SearchField(
  { value, onChange },
  ref,
) {
  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Escape" && value !== "") {
      event.preventDefault();
      event.stopPropagation();
      onChange("");
    }
  }
  return (
    <div className="search-field">
      <Icon name="search" size={15} className="search-field-icon" />
      <input
        ref={ref}
        type="search"
        className="search-input"
        placeholder="Search meetings"
        aria-label="Search meetings"
        aria-keyshortcuts="Control+K Control+F"
        spellCheck={false}
        autoComplete="off"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {value === "" ? (
        <kbd className="search-shortcut" aria-hidden="true">
          Ctrl K
        </kbd>
      ) : (
        <button type="button" className="search-clear" aria-label="Clear search" onClick={() => onChange("")}>
          <Icon name="x" size={14} />
        </button>
      )}
    </div>
  );
});
