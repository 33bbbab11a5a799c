// The wizard's fixed choices and the rules derived from its state, kept pure
// so each can be checked with a table of cases.

export type SetupMode = "full_local" | "transcription_only";
export type StepId = "mode" | "permissions" | "whisper" | "ollama" | "finish";

export const DEFAULT_WHISPER_MODEL = "base";
export const DEFAULT_OLLAMA_MODEL = "llama3.2:3b";
export const INITIAL_CUSTOM_TAG = "qwen3.5:4b";

export interface WizardOllamaModel {
  label: string;
  tag: string;
  size: string;
  quality: string;
}

// Ordered light to heavy, so the first rows suit modest machines.
export const WIZARD_OLLAMA_MODELS: readonly WizardOllamaModel[] = [
  { label: "Llama 3.2 1B", tag: "llama3.2:1b", size: "~1.3 GB", quality: "Fast" },
  { label: "Qwen 2.5 3B", tag: "qwen2.5:3b", size: "~2.0 GB", quality: "Fast" },
  { label: "Llama 3.2 3B", tag: "llama3.2:3b", size: "~2.0 GB", quality: "Balanced" },
  { label: "Qwen 3.5 4B", tag: "qwen3.5:4b", size: "~3.0 GB", quality: "Balanced" },
  { label: "Qwen 2.5 7B", tag: "qwen2.5:7b", size: "~4.7 GB", quality: "Higher quality" },
  { label: "Mistral 7B", tag: "mistral:7b", size: "~4.1 GB", quality: "Higher quality" },
  { label: "Llama 3.1 8B", tag: "llama3.1:8b", size: "~4.9 GB", quality: "Higher quality" },
];

export function stepsFor(mode: SetupMode): StepId[] {
  return mode === "full_local"
    ? ["mode", "permissions", "whisper", "ollama", "finish"]
    : ["mode", "permissions", "whisper", "finish"];
}

export function effectiveAiModel(useCustomTag: boolean, customTag: string, catalogueTag: string): string {
  return useCustomTag ? customTag.trim() : catalogueTag;
}

// A tag without a version (llama3.2) is what Ollama stores as
// llama3.2:latest, so a name that continues with ":" counts too.
export function isWizardModelInstalled(installed: readonly string[] | null | undefined, model: string): boolean {
  if (!installed || model === "") return false;
  const wanted = model.toLowerCase();
  return installed.some((name) => {
    const have = name.toLowerCase();
    return have === wanted || have.startsWith(`${wanted}:`);
  });
}

// Pull events name the model as the pull was asked for; the comparison is
// exact in letter case so another pull's events never move this bar.
export function isWizardPullEvent(eventModel: unknown, model: string): boolean {
  return typeof eventModel === "string" && model !== "" && (eventModel === model || eventModel.startsWith(`${model}:`));
}

export function nextStep(index: number, count: number): number {
  return Math.min(index + 1, count - 1);
}

export function previousStep(index: number): number {
  return Math.max(index - 1, 0);
}

export interface FinishChoice {
  aiChosen: boolean;
  aiModel: string;
}

export type FinishWrite = { key: string; value: string } | { error: string };

// The writes "Start Using Corvane" makes, in order. A missing AI model is an
// error at its place in the sequence: what comes before it is still written.
export function finishWrites({ aiChosen, aiModel }: FinishChoice): FinishWrite[] {
  const writes: FinishWrite[] = [
    { key: "setup_mode", value: aiChosen ? "full_local" : "transcription_only" },
    { key: "ai_enabled", value: aiChosen ? "1" : "0" },
  ];
  if (aiChosen) {
    if (aiModel === "") return [...writes, { error: "Choose an AI model to continue." }];
    writes.push({ key: "ai_provider", value: "ollama" }, { key: "ai_model", value: aiModel });
  }
  writes.push({ key: "onboarding_completed", value: "1" });
  return writes;
}

// Runs the writes one after another and stops at the first failure, whose
// text is returned; null when every write succeeded.
export async function runFinish(
  choice: FinishChoice,
  write: (key: string, value: string) => Promise<unknown>,
): Promise<string | null> {
  for (const step of finishWrites(choice)) {
    if ("error" in step) return step.error;
    try {
      await write(step.key, step.value);
    } catch (failure) {
      return String(failure);
    }
  }
  return null;
}
