// The questions asked of one meeting (or, with no meeting, of all of them):
// the stored ones, the one being answered as its answer streams in, and the
// last failure, shown in place.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { type AnsweredQuestion, api } from "../api";

export interface PendingQuestion {
  question: string;
  text: string;
}

const ANSWER_EVENTS = ["answer-progress"] as const;

export function useQuestions(meetingId: number | null) {
  const [questions, setQuestions] = useState<AnsweredQuestion[]>([]);
  const [pending, setPending] = useState<PendingQuestion | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(meetingId);
  shown.current = meetingId;

  useEffect(() => {
    setQuestions([]);
    setPending(null);
    setError(null);
    if (!isDesktopShell()) return;
    api.listQuestions(meetingId).then(
      (list) => {
        if (shown.current === meetingId) setQuestions(list);
      },
      (failure: unknown) => setError(String(failure)),
    );
  }, [meetingId]);

  useCoreEvents(ANSWER_EVENTS, (event) => {
    if ((event.payload.meeting_id ?? null) !== shown.current) return;
    setPending((current) => (current ? { ...current, text: event.payload.text } : current));
  });

  const ask = useCallback(
    (question: string) => {
      setError(null);
      setPending({ question, text: "" });
      const asked = meetingId === null ? api.askAllMeetings(question) : api.askMeeting(meetingId, question);
      asked.then(
        (answered) => {
          if (shown.current !== meetingId) return;
          setQuestions((current) => [...current, answered]);
          setPending(null);
        },
        (failure: unknown) => {
          if (shown.current !== meetingId) return;
          setPending(null);
          setError(String(failure));
        },
      );
    },
    [meetingId],
  );

  const remove = useCallback((id: number) => {
    api.deleteQuestion(id).then(
      () => setQuestions((current) => current.filter((question) => question.id !== id)),
      (failure: unknown) => setError(String(failure)),
    );
  }, []);

  return { questions, pending, error, ask, remove };
}
