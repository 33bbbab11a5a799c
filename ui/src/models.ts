// Shapes of the core's answers about audio access, Whisper models and a
// local Ollama, with the core's own (snake_case) keys.

export interface AudioPermissionStatus {
  microphone: boolean;
  system_audio: boolean;
  error: string | null;
}

export interface WhisperModelStatus {
  key: string;
  label: string;
  size_label: string;
  downloaded: boolean;
}

export interface ModelDownloadProgress {
  model: string;
  percent: number;
}

export interface OllamaStatus {
  available: boolean;
  models: string[];
}

export interface OllamaInstallResult {
  installed: boolean;
  requires_manual: boolean;
  message: string;
}

export interface OllamaPullProgress {
  done: boolean;
  model: string;
  percent: number;
  status: string;
}

export interface Setting {
  key: string;
  value: string;
}

export const UNAVAILABLE_OLLAMA: OllamaStatus = { available: false, models: [] };
