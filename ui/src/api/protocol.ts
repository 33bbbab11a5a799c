// Written by scripts/protocol-types.mjs from src/protocol/protocol.json;
// change that file and run `npm run protocol`, never this one.

export interface Meeting {
  id: number;
  title: string | null;
  created_at: string;
  updated_at: string;
  duration_seconds: number | null;
  audio_path: string | null;
  status: MeetingStatus;
  language: string;
}

export interface TranscriptSegment {
  id: number;
  meeting_id: number;
  speaker: string | null;
  start_ms: number;
  end_ms: number;
  content: string;
}

export interface SummaryResponse {
  overview: string;
  key_points: string[];
  decisions: string[];
  provider?: string;
  model?: string;
  context_window?: number | null;
  parts?: number | null;
  template_id?: number | null;
  template_name?: string | null;
}

export interface ActionItem {
  id: number;
  description: string;
  assignee: string | null;
  completed: boolean;
}

export interface MeetingDetailResponse {
  meeting: Meeting;
  transcript: TranscriptSegment[];
  summary: SummaryResponse | null;
  action_items: ActionItem[];
}

export interface SpeakerRun {
  start_ms: number;
  end_ms: number;
  speaker: "You" | "Other" | "Both";
}

export interface SpeakerTimelineResponse {
  runs: SpeakerRun[];
}

export interface SearchRange {
  start: number;
  end: number;
}

export interface SearchHit {
  kind: "segment" | "title" | "summary";
  segment_id: number | null;
  start_ms: number | null;
  speaker: string | null;
  snippet: string;
  ranges: SearchRange[];
}

export interface SearchResult {
  id: number;
  title: string | null;
  created_at: string;
  duration_seconds: number | null;
  hits: SearchHit[];
}

export type ExportFormat = "markdown" | "txt" | "srt" | "vtt" | "json";

export interface ExportedFile {
  file_name: string;
  mime_type: string;
  content: string;
}

export interface SummaryTemplate {
  id: number;
  name: string;
  instructions: string;
  builtin: boolean;
  hidden: boolean;
}

export interface TemplateEdit {
  id?: number;
  name: string;
  instructions: string;
  hidden?: boolean;
}

export interface Citation {
  meeting_id: number;
  start_ms: number;
}

export interface AnsweredQuestion {
  id: number;
  meeting_id?: number | null;
  question: string;
  answer: string;
  citations: Citation[];
  provider: string;
  model: string;
  created_at?: string;
}

export interface Setting {
  key: string;
  value: string;
}

export interface StartedRecording {
  meeting: Meeting;
}

export interface RecordingStatus {
  meeting_id: number;
  elapsed_seconds: number;
  is_paused: boolean;
  automatic?: boolean;
}

export interface AudioDevice {
  id: string;
  name: string;
  device_type: string;
  is_default: boolean;
}

export interface AudioPermissionStatus {
  microphone: boolean;
  system_audio: boolean;
  error: string | null;
}

export interface RecordingsFolder {
  path: string;
  bytes: number;
  files: number;
}

export interface WhisperModelStatus {
  key: string;
  label: string;
  size_label: string;
  downloaded: boolean;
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

export interface ConnectionCheck {
  ok: boolean;
  message: string;
}

export interface LiveSegment {
  start_ms: number;
  end_ms: number;
  speaker: string | null;
  content: string;
}

export interface MeetingEvent {
  meeting_id: number;
}

export interface RecordingStartedEvent {
  meeting_id: number;
  automatic?: boolean;
}

export interface MeetingMessageEvent {
  meeting_id: number;
  message: string;
}

export interface ProgressEvent {
  meeting_id: number;
  percent: number;
}

export interface SummaryProgressEvent {
  meeting_id: number;
  stage: string;
  part: number;
  parts: number;
  received_chars: number;
}

export interface AnswerProgressEvent {
  question_id: number;
  meeting_id: number | null;
  text: string;
}

export interface ModelDownloadProgress {
  model: string;
  percent: number;
}

export interface OllamaPullProgress {
  done: boolean;
  model: string;
  percent: number;
  status: string;
}

export interface DetectedMeeting {
  app_name: string;
  source: "native" | "browser";
}

export interface MeetingDetectionEvent {
  meetings: DetectedMeeting[];
}

export interface AudioLevels {
  mic: number;
  system: number;
}

export interface TranscriptLiveEvent {
  meeting_id: number;
  segments: LiveSegment[];
  draft?: boolean;
  until_ms?: number;
}

export const MEETING_STATUSES = ["recording", "queued", "transcribing", "summarizing", "complete", "failed"] as const;

export type MeetingStatus = (typeof MEETING_STATUSES)[number];

// The model each summary provider uses when none is chosen.
export const AI_DEFAULT_MODELS = {
  ollama: "llama3.2",
  openai: "gpt-4o-mini",
  anthropic: "claude-haiku-4-5-20251001",
} as const;

export const WHISPER_DEFAULT_MODEL = "base";

// What the core assumes for each setting it does not hold (null: nothing).
export const SETTING_DEFAULTS = {
  ai_enabled: "1",
  ai_max_context: null,
  ai_model: null,
  ai_provider: "ollama",
  anthropic_api_key: null,
  auto_record: "suggest",
  auto_stop_seconds: "60",
  language: "en",
  live_transcription: "1",
  mic_device_id: null,
  notifications_enabled: "1",
  onboarding_completed: "0",
  openai_api_key: null,
  overlay_enabled: "1",
  privacy_mode: null,
  setup_mode: null,
  summary_template_id: null,
  system_audio_device_id: null,
  theme: "system",
  transcription_mode: null,
  whisper_model: "base",
} as const;

export type SettingKey = keyof typeof SETTING_DEFAULTS;

export const SETTING_KEYS = Object.keys(SETTING_DEFAULTS) as SettingKey[];

export interface CommandArgs {
  get_settings: undefined;
  get_setting: { key: SettingKey };
  set_setting: { key: SettingKey; value: string };
  list_meetings: undefined;
  get_meeting: { id: number };
  delete_meeting: { id: number };
  rename_meeting: { id: number; title: string };
  get_meeting_detail: { id: number };
  get_speaker_timeline: { id: number };
  set_action_item_completed: { id: number; completed: boolean };
  get_recordings_folder: undefined;
  search_meetings: { query: string; limit?: number | null };
  export_meeting: { id: number; format: ExportFormat };
  save_file: { suggestedName: string; content: string };
  show_in_folder: { path: string };
  start_recording: { micDeviceId?: string | null; captureSystemAudio?: boolean | null };
  stop_recording: undefined;
  pause_recording: undefined;
  resume_recording: undefined;
  get_recording_status: undefined;
  list_audio_devices: undefined;
  check_audio_permissions: undefined;
  check_sound: undefined;
  open_audio_permission_settings: undefined;
  open_microphone_permission_settings: undefined;
  show_overlay: undefined;
  hide_overlay: undefined;
  expand_overlay: undefined;
  compact_overlay: undefined;
  collapse_overlay: undefined;
  set_overlay_pill_width: { recording: boolean };
  open_main_window: undefined;
  quit_app: undefined;
  get_whisper_models: undefined;
  download_model: { modelKey: string };
  delete_whisper_model: { modelKey: string };
  transcribe_meeting: { meetingId: number };
  summarize_meeting: { meetingId: number; templateId?: number | null };
  test_ai_connection: undefined;
  list_summary_templates: undefined;
  save_summary_template: { template: TemplateEdit };
  delete_summary_template: { id: number };
  ask_meeting: { id: number; question: string };
  ask_all_meetings: { question: string };
  list_questions: { id?: number | null };
  delete_question: { id: number };
  check_ollama_status: undefined;
  start_ollama: undefined;
  install_ollama: undefined;
  pull_ollama_model: { model: string };
}

export interface CommandResults {
  get_settings: Setting[];
  get_setting: string | null;
  set_setting: null;
  list_meetings: Meeting[];
  get_meeting: Meeting | null;
  delete_meeting: null;
  rename_meeting: Meeting;
  get_meeting_detail: MeetingDetailResponse;
  get_speaker_timeline: SpeakerTimelineResponse;
  set_action_item_completed: null;
  get_recordings_folder: RecordingsFolder;
  search_meetings: SearchResult[];
  export_meeting: ExportedFile;
  save_file: string | null;
  show_in_folder: null;
  start_recording: StartedRecording;
  stop_recording: Meeting;
  pause_recording: null;
  resume_recording: null;
  get_recording_status: RecordingStatus | null;
  list_audio_devices: AudioDevice[];
  check_audio_permissions: AudioPermissionStatus;
  check_sound: AudioPermissionStatus;
  open_audio_permission_settings: null;
  open_microphone_permission_settings: null;
  show_overlay: null;
  hide_overlay: null;
  expand_overlay: null;
  compact_overlay: null;
  collapse_overlay: null;
  set_overlay_pill_width: null;
  open_main_window: null;
  quit_app: null;
  get_whisper_models: WhisperModelStatus[];
  download_model: null;
  delete_whisper_model: null;
  transcribe_meeting: null;
  summarize_meeting: null;
  test_ai_connection: ConnectionCheck;
  list_summary_templates: SummaryTemplate[];
  save_summary_template: SummaryTemplate;
  delete_summary_template: null;
  ask_meeting: AnsweredQuestion;
  ask_all_meetings: AnsweredQuestion;
  list_questions: AnsweredQuestion[];
  delete_question: null;
  check_ollama_status: OllamaStatus;
  start_ollama: null;
  install_ollama: OllamaInstallResult;
  pull_ollama_model: null;
}

export type CommandName = keyof CommandArgs;

export interface EventPayloads {
  "recording-started": RecordingStartedEvent;
  "recording-paused": null;
  "recording-resumed": null;
  "recording-stopped": MeetingEvent;
  "recording-error": MeetingMessageEvent;
  "recording-warning": MeetingMessageEvent;
  "audio-levels": AudioLevels;
  "transcription-started": MeetingEvent;
  "transcription-progress": ProgressEvent;
  "transcription-complete": MeetingEvent;
  "transcription-failed": MeetingMessageEvent;
  "summarization-started": MeetingEvent;
  "summary-progress": SummaryProgressEvent;
  "summarization-complete": MeetingEvent;
  "summarization-failed": MeetingMessageEvent;
  "answer-progress": AnswerProgressEvent;
  "model-download-progress": ModelDownloadProgress;
  "ollama-pull-progress": OllamaPullProgress;
  "meeting-detection-changed": MeetingDetectionEvent;
  "open-meeting": MeetingEvent;
  "transcript-live": TranscriptLiveEvent;
  "transcript-live-paused": MeetingEvent;
}

export type EventName = keyof EventPayloads;
