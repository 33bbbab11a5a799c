import type { SettingKey } from "../api";

// The wizard's fixed choices and the rules derived from its state, kept pure
// so each can be checked with a table of cases.

export type SetupMode = "full_local" | "transcription_only";
export type StepId = "mode" | "permissions" | "whisper" | "ollama" | "finish";

export function stepsFor(mode: SetupMode): StepId[] {
  return mode === "full_local"
    ? ["mode", "permissions", "whisper", "ollama", "finish"]
    : ["mode", "permissions", "whisper", "finish"];
}

export function effectiveAiModel(useCustomTag: boolean, customTag: string, catalogueTag: string): string {
  return useCustomTag ? customTag.trim() : catalogueTag;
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

export type FinishWrite = { key: SettingKey; value: string } | { error: string };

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
  write: (key: SettingKey, value: string) => Promise<unknown>,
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
