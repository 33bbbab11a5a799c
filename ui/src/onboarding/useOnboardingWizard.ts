// The wizard's state and every action its steps take. Each command failure
// lands in `error` (the step's red box) and is never retried on its own.
import { useCallback, useMemo, useRef, useState } from "react";
import { api, type AudioPermissionStatus, type OllamaStatus } from "../api";
import {
  EXAMPLE_CUSTOM_TAG,
  isModelInstalled,
  RECOMMENDED_OLLAMA_MODEL,
  UNAVAILABLE_OLLAMA,
  WHISPER_DEFAULT_MODEL,
} from "../models/rules";
import { useOllamaPull } from "../models/useOllamaPull";
import { useWhisperModels } from "../models/useWhisperModels";
import { type SetupMode, effectiveAiModel, nextStep, previousStep, runFinish, stepsFor } from "./rules";

// "Start Ollama" only launches the server; give it a moment to listen.
export const START_OLLAMA_RECHECK_MS = 1500;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function useOnboardingWizard(onComplete: () => void) {
  const [mode, setMode] = useState<SetupMode>("full_local");
  const [stepIndex, setStepIndex] = useState(0);
  const [error, setError] = useState<string | null>(null);

  const [permissions, setPermissions] = useState<AudioPermissionStatus | null>(null);
  const [checkingPermissions, setCheckingPermissions] = useState(false);

  const whisper = useWhisperModels();
  const whisperModels = whisper.models;
  const [selectedWhisperKey, setSelectedWhisperKey] = useState<string>(WHISPER_DEFAULT_MODEL);

  const [ollama, setOllama] = useState<OllamaStatus | null>(null);
  const [checkingOllama, setCheckingOllama] = useState(false);
  const [installingOllama, setInstallingOllama] = useState(false);
  const [installMessage, setInstallMessage] = useState<string | null>(null);
  const ollamaPull = useOllamaPull("Pulling", "Waiting");
  const [catalogueTag, setCatalogueTag] = useState(RECOMMENDED_OLLAMA_MODEL);
  const [customTag, setCustomTag] = useState(EXAMPLE_CUSTOM_TAG);
  const [useCustomTag, setUseCustomTag] = useState(false);
  const [aiChosen, setAiChosen] = useState(true);
  const [finishing, setFinishing] = useState(false);

  const steps = useMemo(() => stepsFor(mode), [mode]);
  const step = steps[stepIndex] ?? "mode";
  const selectedWhisper = whisperModels.find((model) => model.key === selectedWhisperKey) ?? null;
  const aiModel = effectiveAiModel(useCustomTag, customTag, catalogueTag);
  const modelInstalled = isModelInstalled(ollama?.models, aiModel);

  // A download that ends after the user stepped back reads the step then
  // shown, not the one its callback was made in.
  const stepRef = useRef(step);
  stepRef.current = step;

  const forward = useCallback(() => {
    setError(null);
    setStepIndex((index) => nextStep(index, steps.length));
  }, [steps.length]);

  const back = useCallback(() => {
    setError(null);
    setStepIndex((index) => previousStep(index));
  }, []);

  const chooseModeAndContinue = useCallback(() => {
    setAiChosen(mode === "full_local");
    forward();
  }, [mode, forward]);

  const checkPermissions = useCallback(async () => {
    setCheckingPermissions(true);
    setError(null);
    try {
      setPermissions(await api.checkAudioPermissions());
    } catch (failure) {
      setError(String(failure));
    } finally {
      setCheckingPermissions(false);
    }
  }, []);

  const openSettingsPane = useCallback((open: () => Promise<null>) => {
    // The pane opens outside the app; nothing here to report either way.
    open().catch(() => undefined);
  }, []);

  const { load: loadModels, download: downloadModel } = whisper;
  // A failed read leaves the list as it was; with none, the step cannot go on.
  const loadWhisperModels = useCallback(async () => {
    const models = await loadModels();
    if (models) {
      setSelectedWhisperKey((key) => (models.some((model) => model.key === key) ? key : WHISPER_DEFAULT_MODEL));
    }
  }, [loadModels]);

  const saveWhisperAndContinue = useCallback(async () => {
    setError(null);
    const model = selectedWhisper;
    if (!model) {
      setError("Choose a Whisper model to continue.");
      return;
    }
    try {
      if (!model.downloaded) await downloadModel(model.key);
      await api.setSetting("whisper_model", model.key);
      // The user may have stepped back while the model downloaded; moving
      // on from another step would skip it.
      if (stepRef.current === "whisper") forward();
    } catch (failure) {
      setError(String(failure));
    }
  }, [selectedWhisper, downloadModel, forward]);

  const checkOllama = useCallback(async () => {
    setCheckingOllama(true);
    setError(null);
    try {
      setOllama(await api.checkOllamaStatus());
    } catch (failure) {
      setError(String(failure));
      setOllama(UNAVAILABLE_OLLAMA);
    } finally {
      setCheckingOllama(false);
    }
  }, []);

  const installOllama = useCallback(async () => {
    setError(null);
    setInstallingOllama(true);
    try {
      const result = await api.installOllama();
      setInstallMessage(result.message);
      await checkOllama();
    } catch (failure) {
      setError(String(failure));
    } finally {
      setInstallingOllama(false);
    }
  }, [checkOllama]);

  const startOllama = useCallback(async () => {
    setError(null);
    try {
      await api.startOllama();
      await sleep(START_OLLAMA_RECHECK_MS);
      await checkOllama();
    } catch (failure) {
      setError(String(failure));
    }
  }, [checkOllama]);

  const pullOllamaModel = ollamaPull.pull;
  const pullModel = useCallback(async () => {
    if (aiModel === "") {
      setError("Choose a model tag before downloading.");
      return;
    }
    setError(null);
    try {
      await pullOllamaModel(aiModel);
      await checkOllama();
    } catch (failure) {
      setError(String(failure));
    }
  }, [aiModel, pullOllamaModel, checkOllama]);

  const chooseCatalogueTag = useCallback((tag: string) => {
    setCatalogueTag(tag);
    setUseCustomTag(false);
  }, []);

  const skipAi = useCallback(() => {
    setAiChosen(false);
    forward();
  }, [forward]);

  const continueWithAi = useCallback(() => {
    setAiChosen(true);
    forward();
  }, [forward]);

  const finish = useCallback(async () => {
    setError(null);
    setFinishing(true);
    const failure = await runFinish({ aiChosen, aiModel }, (key, value) => api.setSetting(key, value));
    setFinishing(false);
    if (failure === null) onComplete();
    else setError(failure);
  }, [aiChosen, aiModel, onComplete]);

  return {
    mode,
    setMode,
    steps,
    step,
    stepIndex,
    error,
    forward,
    back,
    chooseModeAndContinue,
    permissions,
    checkingPermissions,
    checkPermissions,
    openSettingsPane,
    whisperModels,
    selectedWhisperKey,
    setSelectedWhisperKey,
    selectedWhisper,
    downloadingKey: whisper.downloadingKey,
    whisperPercent: whisper.percent,
    loadWhisperModels,
    saveWhisperAndContinue,
    ollama,
    checkingOllama,
    installingOllama,
    installMessage,
    checkOllama,
    installOllama,
    startOllama,
    pulling: ollamaPull.pullingTag !== null,
    pullPercent: ollamaPull.percent,
    pullStatus: ollamaPull.status,
    pullModel,
    catalogueTag,
    chooseCatalogueTag,
    customTag,
    setCustomTag,
    useCustomTag,
    setUseCustomTag,
    aiModel,
    modelInstalled,
    aiChosen,
    skipAi,
    continueWithAi,
    finishing,
    finish,
  };
}

export type OnboardingWizardState = ReturnType<typeof useOnboardingWizard>;
