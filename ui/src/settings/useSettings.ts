// The panel's copy of the core's settings, read afresh each time the panel
// opens and after every write; nothing is kept between openings.
import { useCallback, useEffect, useState } from "react";
import { isDesktopShell } from "../bridge";
import { api, type Setting, type SettingKey } from "../api";
import { settingOrAssumed, settingValue } from "./rules";

export const DESKTOP_ONLY_MESSAGE = "Settings are only available in the Corvane desktop app.";

export function useSettings() {
  const [settings, setSettings] = useState<Setting[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!isDesktopShell()) {
      setError(DESKTOP_ONLY_MESSAGE);
      setLoading(false);
      return;
    }
    try {
      setSettings(await api.getSettings());
    } catch (failure) {
      setError(String(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  // A failed write is left to the caller, which knows whether to show it.
  const update = useCallback(
    async (key: SettingKey, value: string) => {
      if (!isDesktopShell()) return;
      await api.setSetting(key, value);
      await load();
    },
    [load],
  );

  useEffect(() => {
    void load();
  }, [load]);

  return {
    settings,
    loading,
    error,
    load,
    update,
    value: (key: SettingKey) => settingValue(settings, key),
    valueOrAssumed: (key: SettingKey) => settingOrAssumed(settings, key),
  };
}

export type SettingsController = ReturnType<typeof useSettings>;
