// Shapes of the core's answers, with the core's own (snake_case) keys.

// "queued": stopped, waiting for the core to transcribe it after the
// meetings before it.
export type MeetingStatus = "recording" | "queued" | "transcribing" | "summarizing" | "complete" | "failed";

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

// "transcript-live": segments finished while the meeting records, only the
// new ones in each event, in the recording's timeline.
export interface LiveSegment {
  start_ms: number;
  end_ms: number;
  // "You" or "Other", as in the stored transcript.
  speaker: string | null;
  content: string;
}

export interface TranscriptLivePayload {
  meeting_id: number;
  segments: LiveSegment[];
}

// "transcript-live-paused": the live transcriber fell behind and stopped;
// the whole recording is transcribed after the stop instead.
export interface TranscriptLivePausedPayload {
  meeting_id: number;
}

export interface SummaryResponse {
  overview: string;
  key_points: string[];
  decisions: string[];
  // How it was made; the window and parts are unknown (null) for summaries
  // stored before they were kept.
  provider?: string;
  model?: string;
  context_window?: number | null;
  parts?: number | null;
  // The template that made it; null for summaries from before templates.
  template_id?: number | null;
  template_name?: string | null;
}

// list_summary_templates: built-in ones cannot be changed, only hidden.
export interface SummaryTemplate {
  id: number;
  name: string;
  instructions: string;
  builtin: boolean;
  hidden: boolean;
}

export interface Citation {
  meeting_id: number;
  start_ms: number;
}

// ask_meeting, ask_all_meetings, list_questions.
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

// "answer-progress": the whole answer so far.
export interface AnswerProgressPayload {
  question_id: number;
  meeting_id: number | null;
  text: string;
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

// get_speaker_timeline: who spoke when, in time order; silence is the gaps.
export interface SpeakerRun {
  start_ms: number;
  end_ms: number;
  speaker: "You" | "Other" | "Both";
}

export interface SpeakerTimelineResponse {
  runs: SpeakerRun[];
}

export interface MeetingEventPayload {
  meeting_id?: number;
}

// search_meetings: ranges are [start, end) in the snippet's UTF-16 code units.
export interface SearchHit {
  kind: "segment" | "title" | "summary";
  segment_id: number | null;
  start_ms: number | null;
  speaker: string | null;
  snippet: string;
  ranges: { start: number; end: number }[];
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
