import { useEffect, useRef } from "react";
import { type CoreEvent, isDesktopShell, listenEvent } from "./bridge";

// Subscribes while the component is mounted. On unmount each subscription
// promise is awaited before unsubscribing, so one still being set up is
// removed too.
export function useCoreEvents<T = unknown>(
  names: readonly string[],
  handler: (event: CoreEvent<T>) => void,
  enabled = true,
): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const key = names.join("\n");
  useEffect(() => {
    if (!enabled || !isDesktopShell()) return undefined;
    const subscriptions = key
      .split("\n")
      .map((name) => listenEvent<T>(name, (event) => handlerRef.current(event)));
    return () => {
      for (const subscription of subscriptions) {
        subscription.then(
          (unlisten) => unlisten(),
          () => undefined,
        );
      }
    };
  }, [key, enabled]);
}
