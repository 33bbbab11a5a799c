// The settings panel's fixed choices and rules, kept pure for table tests.
import { type Setting, SETTING_DEFAULTS, type SettingKey, type WhisperModelStatus } from "../api";

export type TabId = "general" | "ai" | "transcription" | "templates";

export const TABS: readonly { id: TabId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "ai", label: "AI Provider" },
  { id: "transcription", label: "Transcription" },
  { id: "templates", label: "Summary Templates" },
];

export const THEME_CHOICES = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
] as const;

export const AUTO_RECORD_CHOICES = [
  { value: "off", label: "Do nothing" },
  { value: "suggest", label: "Suggest recording it" },
  { value: "record", label: "Record it automatically" },
] as const;

const AUTO_STOP_SECONDS = [30, 60, 120, 300] as const;

function afterSeconds(seconds: number): string {
  if (seconds % 60 !== 0) return `${seconds} seconds after the call ends`;
  const minutes = seconds / 60;
  return `${minutes} ${minutes === 1 ? "minute" : "minutes"} after the call ends`;
}

// The grace periods offered, with the stored one among them even when it is
// not one of the usual few (it may have been set elsewhere).
export function autoStopChoices(current: string): { value: string; label: string }[] {
  const seconds = new Set<number>(AUTO_STOP_SECONDS);
  const stored = Number(current);
  if (current.trim() !== "" && Number.isInteger(stored) && stored >= 0) seconds.add(stored);
  return [...seconds].sort((a, b) => a - b).map((value) => ({ value: String(value), label: afterSeconds(value) }));
}

export const PROVIDER_CHOICES = [
  { value: "ollama", label: "Ollama (Local)" },
  { value: "openai", label: "OpenAI" },
  { value: "anthropic", label: "Anthropic" },
] as const;

export const OPENAI_MODELS = [
  { value: "gpt-4o-mini", label: "GPT-4o Mini" },
  { value: "gpt-4o", label: "GPT-4o" },
  { value: "gpt-4.1", label: "GPT-4.1" },
  { value: "gpt-4.1-mini", label: "GPT-4.1 Mini" },
  { value: "gpt-4.1-nano", label: "GPT-4.1 Nano" },
] as const;

export const ANTHROPIC_MODELS = [
  { value: "claude-haiku-4-5-20251001", label: "Claude Haiku 4.5" },
  { value: "claude-sonnet-4-6-20250514", label: "Claude Sonnet 4.6" },
  { value: "claude-opus-4-6-20250514", label: "Claude Opus 4.6" },
] as const;

// What the panel shows for a setting the store does not hold: the core's
// own default, or nothing where the core has none (an unchosen AI model
// shows as an empty choice).
function assumed(key: SettingKey): string {
  return SETTING_DEFAULTS[key] ?? "";
}

// A size on disk as people read it: 1 decimal from a megabyte up.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024 * 1024) {
    return `${Math.max(0, Math.round((Number.isFinite(bytes) ? bytes : 0) / 1024))} KB`;
  }
  const units = ["MB", "GB", "TB"];
  let value = bytes / (1024 * 1024);
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

// What leaves the computer with each summary provider.
export function providerPrivacyText(provider: string): string {
  if (provider === "openai" || provider === "anthropic") {
    const company = provider === "openai" ? "OpenAI" : "Anthropic";
    return `Each meeting's transcript is sent to ${company} to be summarized. Your recordings never leave this computer.`;
  }
  return "Summaries are made on this computer by Ollama: nothing leaves it.";
}

export function settingValue(settings: readonly Setting[], key: SettingKey): string | undefined {
  return settings.find((setting) => setting.key === key)?.value;
}

export function settingOrAssumed(settings: readonly Setting[], key: SettingKey): string {
  return settingValue(settings, key) ?? assumed(key);
}

export function downloadMessage(model: WhisperModelStatus): string {
  return `Download ${model.label} model?\nSize: ${model.size_label}`;
}

export function deleteMessage(model: WhisperModelStatus): string {
  return `Delete ${model.label} model (${model.size_label})?\nThis will free up disk space. You can re-download it later.`;
}

// Live transcription runs with the selected model, and only when it is on
// disk: a recording does not wait for a download.
export function liveTranscriptionHint(model: WhisperModelStatus | undefined, activeKey: string): string {
  const name = model?.label ?? activeKey;
  const hint = `Runs while you record, with the ${name} Whisper model: words appear as they are said, and the transcript is ready moments after you stop.`;
  return model && !model.downloaded ? `${hint} Download the model above to use it.` : hint;
}
