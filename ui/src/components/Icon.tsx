import { type IconName, iconSegments, isSolid, SOLID_PATHS } from "./icons";

export type { IconName };

interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
  // Outline icons only: a heavier line for a small chevron.
  strokeWidth?: number;
}

// Every icon of the interface. Outlines are stroked in the current text
// colour with round caps and joins; solid shapes are filled with it.
export function Icon({ name, size = 18, className, strokeWidth = 1.5 }: IconProps) {
  if (isSolid(name)) {
    return (
      <svg
        className={className}
        width={size}
        height={size}
        viewBox="0 0 12 12"
        fill="currentColor"
        aria-hidden="true"
        focusable="false"
      >
        <path d={SOLID_PATHS[name]} />
      </svg>
    );
  }
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {iconSegments(name).map((d, index) => (
        <path key={index} d={d} />
      ))}
    </svg>
  );
}
