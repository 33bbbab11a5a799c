import { useEffect, useRef } from "react";
import type { EventName, EventPayloads } from "./api";
import { type CoreEvent, isDesktopShell, listenEvent } from "./bridge";

// Subscribes while the component is mounted. On unmount each subscription
// promise is awaited before unsubscribing, so one still being set up is
// removed too.
export function useCoreEvents<N extends EventName>(
  names: readonly N[],
  handler: (event: CoreEvent<EventPayloads[N]>) => void,
  enabled = true,
): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const key = names.join("\n");
  useEffect(() => {
    if (!enabled || !isDesktopShell()) return undefined;
    const subscriptions = key
      .split("\n")
      .map((name) => listenEvent<EventPayloads[N]>(name as N, (event) => handlerRef.current(event)));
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
