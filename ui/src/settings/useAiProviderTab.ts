// Ollama status and pulls for the AI Provider tab, held by the panel so a
// pull keeps its progress while another tab is shown. One pull at a time;
// if the panel closes mid-pull the core carries on and the next opening
// reads the outcome from the core instead of from here.
import { useCallback, useEffect, useRef, useState } from "react";
import { useCoreEvents } from "../events";
import { api, type OllamaStatus } from "../api";
import { isListedModel, isPullOf, UNAVAILABLE_OLLAMA } from "../models/rules";
import type { SettingsController } from "./useSettings";

export function useAiProviderTab(controller: SettingsController, shown: boolean) {
  const enabled = controller.valueOrAssumed("ai_enabled") === "1";
  const provider = controller.valueOrAssumed("ai_provider");
  const aiModel = controller.valueOrAssumed("ai_model");

  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [pullingTag, setPullingTag] = useState<string | null>(null);
  const [pullPercent, setPullPercent] = useState(0);
  const [pullStatus, setPullStatus] = useState("");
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
  const pullingRef = useRef<string | null>(null);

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

  useCoreEvents(["ollama-pull-progress"], ({ payload }) => {
    if (!isPullOf(payload?.model, pullingRef.current)) return;
    setPullPercent(Number(payload.percent) || 0);
    setPullStatus(payload.status || "Pulling model...");
  });

  const available = status?.available === true;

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
      pullingRef.current = tag;
      setPullingTag(tag);
      setPullPercent(0);
      setPullStatus("Starting download...");
      try {
        await api.pullOllamaModel(tag);
        await checkStatus();
        // Once the panel is gone the user may have moved on; only an open
        // panel makes the pulled model the active one.
        if (live.current) await latest.current.update("ai_model", tag);
      } catch (failure) {
        setError(String(failure));
      } finally {
        pullingRef.current = null;
        setPullingTag(null);
        setPullPercent(0);
        setPullStatus("");
      }
    },
    [available, checkStatus],
  );

  return {
    enabled,
    provider,
    aiModel,
    status,
    available,
    checking,
    checkStatus,
    pullingTag,
    pullPercent,
    pullStatus,
    pull,
    error,
    customTag,
    setCustomTag,
  };
}

export type AiProviderTabState = ReturnType<typeof useAiProviderTab>;
