// The summary templates as the core lists them, read when first needed and
// again after each change.
import { useCallback, useEffect, useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";
import type { SummaryTemplate } from "../types";

export function useSummaryTemplates() {
  const [templates, setTemplates] = useState<SummaryTemplate[]>([]);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!isDesktopShell()) return;
    try {
      setTemplates(await invokeCommand<SummaryTemplate[]>("list_summary_templates"));
      setError(null);
    } catch (failure) {
      setError(String(failure));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  return { templates, error, load };
}
