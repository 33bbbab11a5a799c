import { useEffect, useState } from "react";
import { isDesktopShell } from "../bridge";

// A command's answer, asked for once when the caller appears; null until it
// comes, and when the command fails or the page runs outside the app.
// `command` is one of the api's functions that take no arguments.
export function useCommandOnce<T>(command: () => Promise<T>): T | null {
  const [answer, setAnswer] = useState<T | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let live = true;
    command().then(
      (value) => {
        if (live) setAnswer(value);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [command]);
  return answer;
}
