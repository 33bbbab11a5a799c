// The summary templates as the core lists them, read when first needed and
// again after each change.
import { useCallback, useEffect, useState } from "react";
import { api, type SummaryTemplate } from "../api";
import { isDesktopShell } from "../bridge";

export function useSummaryTemplates() {
  const [templates, setTemplates] = useState<SummaryTemplate[]>([]);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!isDesktopShell()) return;
    try {
      setTemplates(await api.listSummaryTemplates());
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
