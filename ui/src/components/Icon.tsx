import { type IconName, iconSegments } from "./icons";

export type { IconName };

interface OutlineProps {
  paths: readonly string[];
  size: number;
  className?: string | undefined;
  strokeWidth?: number;
}

// Every outline drawing of the interface: a 24×24 grid stroked in the
// current text colour with round caps and joins.
export function Outline({ paths, size, className, strokeWidth = 1.5 }: OutlineProps) {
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
      {paths.map((d, index) => (
        <path key={index} d={d} />
      ))}
    </svg>
  );
}

interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
}

export function Icon({ name, size = 18, className }: IconProps) {
  return <Outline paths={iconSegments(name)} size={size} className={className} />;
}
