import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { useCoreEvents } from "../events";
import {
  PIPELINE_EVENTS,
  type PipelineFailure,
  type PipelineStage,
  type SummaryProgress,
  type TranscriptionProgress,
  endsWait,
  eventMeetingId,
  failureAfter,
  progressAfter,
  summaryProgressAfter,
} from "./rules";

export interface MeetingPipeline {
  // The latest transcription percent of each meeting being transcribed.
  progress: TranscriptionProgress;
  // Where each summary being written has got to.
  summaries: SummaryProgress;
  // The last failure heard of for the selected meeting.
  failure: PipelineFailure | null;
  // Runs this page asked for whose start has not been heard of yet.
  awaiting: Readonly<Record<number, PipelineStage>>;
  // Asks the core to run a stage of a meeting again.
  // A summary may name its template; without one the default applies.
  run: (meetingId: number, stage: PipelineStage, templateId?: number) => void;
}

function without<T>(record: Readonly<Record<number, T>>, id: number): Readonly<Record<number, T>> {
  if (!(id in record)) return record;
  const rest = { ...record };
  delete rest[id];
  return rest;
}

// What the core's events say about the meetings on its road. Kept by the
// window rather than the detail view, so a meeting's percent is still known
// when the user comes back to it.
export function useMeetingPipeline(selectedId: number | null): MeetingPipeline {
  const [progress, setProgress] = useState<TranscriptionProgress>({});
  const [summaries, setSummaries] = useState<SummaryProgress>({});
  const [failure, setFailure] = useState<PipelineFailure | null>(null);
  const [awaiting, setAwaiting] = useState<Readonly<Record<number, PipelineStage>>>({});
  const shownId = useRef(selectedId);
  shownId.current = selectedId;
  // The latest run asked for each meeting: an older run's answer, arriving
  // after the user already tried again, must not speak for the newer one.
  const latestRun = useRef(new Map<number, number>());

  useEffect(() => setFailure(null), [selectedId]);

  useCoreEvents(PIPELINE_EVENTS, (event) => {
    setProgress((current) => progressAfter(current, event));
    setSummaries((current) => summaryProgressAfter(current, event));
    setFailure((current) => failureAfter(current, event, shownId.current));
    const id = eventMeetingId(event.payload);
    if (id !== null && endsWait(event.event)) setAwaiting((current) => without(current, id));
  });

  const run = useCallback((meetingId: number, stage: PipelineStage, templateId?: number) => {
    const runId = (latestRun.current.get(meetingId) ?? 0) + 1;
    latestRun.current.set(meetingId, runId);
    setFailure((current) => (current?.meetingId === meetingId ? null : current));
    setAwaiting((current) => ({ ...current, [meetingId]: stage }));
    const isLatest = () => latestRun.current.get(meetingId) === runId;
    (stage === "summary" ? api.summarizeMeeting(meetingId, templateId) : api.transcribeMeeting(meetingId)).then(
      () => {
        if (isLatest()) setAwaiting((current) => without(current, meetingId));
      },
      (error: unknown) => {
        if (!isLatest()) return;
        setAwaiting((current) => without(current, meetingId));
        if (shownId.current !== meetingId) return;
        // A failure event of this run came first and says which stage failed;
        // the answer then only repeats it.
        setFailure((current) =>
          current?.meetingId === meetingId ? current : { meetingId, stage, message: String(error) },
        );
      },
    );
  }, []);

  return { progress, summaries, failure, awaiting, run };
}
