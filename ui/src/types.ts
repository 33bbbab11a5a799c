// Shapes of the core's answers, with the core's own (snake_case) keys.

export type MeetingStatus = "recording" | "transcribing" | "summarizing" | "complete" | "failed";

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

export interface MeetingEventPayload {
  meeting_id?: number;
}
