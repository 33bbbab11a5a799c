// Ollama status and pulls for the AI Provider tab, held by the panel so a
// pull keeps its progress while another tab is shown. One pull at a time;
// if the panel closes mid-pull the core carries on and the next opening
// reads the outcome from the core instead of from here.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type OllamaStatus } from "../api";
import { isListedModel, UNAVAILABLE_OLLAMA } from "../models/rules";
import { useOllamaPull } from "../models/useOllamaPull";
import type { SettingsController } from "./useSettings";

export function useAiProviderTab(controller: SettingsController, shown: boolean) {
  const enabled = controller.valueOrAssumed("ai_enabled") === "1";
  const provider = controller.valueOrAssumed("ai_provider");
  const aiModel = controller.valueOrAssumed("ai_model");

  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const ollamaPull = useOllamaPull("Pulling model...");
  const [error, setError] = useState<string | null>(null);
  const [customTag, setCustomTag] = useState("");

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const latest = useRef({ aiModel, update: controller.update });
  latest.current = { aiModel, update: controller.update };

  const checkStatus = useCallback(async () => {
    setChecking(true);
    let next: OllamaStatus;
    try {
      next = await api.checkOllamaStatus();
    } catch {
      next = UNAVAILABLE_OLLAMA;
    }
    setStatus(next);
    setChecking(false);
    // With nothing chosen yet, an installed model is better than an empty
    // name that every summary request would send.
    const first = next.models[0];
    if (live.current && next.available && first !== undefined && latest.current.aiModel === "") {
      latest.current.update("ai_model", first).catch(() => undefined);
    }
  }, []);

  const watching = shown && provider === "ollama" && enabled;
  useEffect(() => {
    if (watching) void checkStatus();
  }, [watching, provider, enabled, aiModel, checkStatus]);

  useEffect(() => {
    if (provider === "ollama" && aiModel !== "" && !isListedModel(aiModel)) setCustomTag(aiModel);
  }, [provider, aiModel]);

  const available = status?.available === true;

  const pullOllamaModel = ollamaPull.pull;
  const pull = useCallback(
    async (rawTag: string) => {
      const tag = rawTag.trim();
      if (tag === "") {
        setError("Model tag is empty.");
        return;
      }
      if (!available) {
        setError("Ollama is not available. Start Ollama and try again.");
        return;
      }
      setError(null);
      try {
        await pullOllamaModel(tag);
        await checkStatus();
        // Once the panel is gone the user may have moved on; only an open
        // panel makes the pulled model the active one.
        if (live.current) await latest.current.update("ai_model", tag);
      } catch (failure) {
        setError(String(failure));
      }
    },
    [available, pullOllamaModel, checkStatus],
  );

  return {
    enabled,
    provider,
    aiModel,
    status,
    available,
    checking,
    checkStatus,
    pullingTag: ollamaPull.pullingTag,
    pullPercent: ollamaPull.percent,
    pullStatus: ollamaPull.status,
    pull,
    error,
    customTag,
    setCustomTag,
  };
}

export type AiProviderTabState = ReturnType<typeof useAiProviderTab>;
