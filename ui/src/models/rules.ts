// The speech and language models, as onboarding and settings both offer
// them: one list of Ollama models, one rule for "installed", one rule for
// which pull events belong to a pull. Pure, so each rule has a table test.
import { AI_DEFAULT_MODELS, type OllamaStatus, WHISPER_DEFAULT_MODEL, type WhisperModelStatus } from "../api";

export { AI_DEFAULT_MODELS, WHISPER_DEFAULT_MODEL };

export interface OllamaModel {
  label: string;
  tag: string;
  size: string;
  quality: string;
}

// Ordered light to heavy, so the first rows suit modest machines.
export const OLLAMA_MODELS: readonly OllamaModel[] = [
  { label: "Llama 3.2 1B", tag: "llama3.2:1b", size: "~1.3 GB", quality: "Fast" },
  { label: "Qwen 2.5 3B", tag: "qwen2.5:3b", size: "~2.0 GB", quality: "Fast" },
  { label: "Llama 3.2 3B", tag: "llama3.2:3b", size: "~2.0 GB", quality: "Balanced" },
  { label: "Qwen 3.5 4B", tag: "qwen3.5:4b", size: "~3.0 GB", quality: "Balanced" },
  { label: "Mistral 7B", tag: "mistral:7b", size: "~4.1 GB", quality: "Higher quality" },
  { label: "Qwen 2.5 7B", tag: "qwen2.5:7b", size: "~4.7 GB", quality: "Higher quality" },
  { label: "Llama 3.1 8B", tag: "llama3.1:8b", size: "~4.9 GB", quality: "Higher quality" },
];

// The row the setup suggests: the core's own default model (a bare
// "llama3.2" is Ollama's 3B build), named with its size.
export const RECOMMENDED_OLLAMA_MODEL = `${AI_DEFAULT_MODELS.ollama}:3b`;
// What the custom tag field offers as an example.
export const EXAMPLE_CUSTOM_TAG = "qwen3.5:4b";

export const UNAVAILABLE_OLLAMA: OllamaStatus = { available: false, models: [] };

// A tag with a version must match exactly; a bare name also matches what
// Ollama stores under it (llama3.2 is installed as llama3.2:latest).
export function isModelInstalled(installed: readonly string[] | null | undefined, tag: string): boolean {
  const wanted = tag.trim().toLowerCase();
  if (wanted === "" || !installed) return false;
  return installed.some((name) => {
    const have = name.trim().toLowerCase();
    return wanted.includes(":") ? have === wanted : have === wanted || have.startsWith(`${wanted}:`);
  });
}

// Pull events name the model as its pull asked for it (a bare name may come
// back with its version). Ollama's names ignore letter case, so the same
// model pulled as "Mistral:7B" elsewhere moves this bar too; another
// model's pull never does.
export function isPullOf(eventModel: unknown, pullingTag: string | null): boolean {
  if (typeof eventModel !== "string" || !pullingTag) return false;
  const model = eventModel.toLowerCase();
  const tag = pullingTag.toLowerCase();
  return model === tag || model.startsWith(`${tag}:`);
}

export function isListedModel(tag: string): boolean {
  return OLLAMA_MODELS.some((entry) => entry.tag === tag);
}

// Installed models the list does not offer, in the server's order.
export function otherInstalledModels(installed: readonly string[]): string[] {
  return installed.filter((name) => !isListedModel(name));
}

// After the active Whisper model is deleted the first model still on disk
// takes over; with none left the default is named even though it is absent.
export function whisperModelAfterDelete(models: readonly WhisperModelStatus[]): string {
  return models.find((model) => model.downloaded)?.key ?? WHISPER_DEFAULT_MODEL;
}
