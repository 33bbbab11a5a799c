import { invokeCommand } from "../bridge";

// Transcription runs on long after the stop that asked for it; its progress
// arrives through the core's events, so nobody waits for the answer here.
export function startTranscription(meetingId: number): void {
  invokeCommand("transcribe_meeting", { meetingId }).catch((error: unknown) => {
    console.error("Transcription failed:", error);
  });
}
