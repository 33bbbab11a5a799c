// A question box and the answers below it, newest last, each with the moments
// it cites as links. Serves the Ask tab of one meeting and the search's
// "Ask all meetings".
import { type FormEvent, useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { type CitationMark, answerPieces } from "./citations";
import { answerOrigin } from "./rules";
import { useQuestions } from "./useQuestions";

interface AskPanelProps {
  meetingId: number | null;
  // Title of a cited meeting, for answers about several.
  meetingName?: (id: number) => string | null;
  onCite: (meetingId: number, startMs: number) => void;
  placeholder: string;
  initialQuestion?: string;
}

export function AskPanel({ meetingId, meetingName, onCite, placeholder, initialQuestion = "" }: AskPanelProps) {
  const { questions, pending, error, ask, remove } = useQuestions(meetingId);
  const [draft, setDraft] = useState(initialQuestion);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "nearest" });
  }, [questions.length, pending?.text]);

  function submit(event: FormEvent) {
    event.preventDefault();
    const question = draft.trim();
    if (!question || pending) return;
    ask(question);
    setDraft("");
  }

  const cite = (mark: CitationMark) => {
    const meeting = mark.meetingId ?? meetingId;
    if (meeting !== null) onCite(meeting, mark.startMs);
  };

  return (
    <div className="ask">
      {questions.length === 0 && !pending && !error && (
        <p className="ask-intro">Answers come only from what was said, with links to the moments they come from.</p>
      )}
      <ol className="ask-thread">
        {questions.map((answered) => (
          <li key={answered.id} className="ask-item">
            <div className="ask-question-row">
              <p className="ask-question">{answered.question}</p>
              <button
                type="button"
                className="icon-button ask-delete"
                title="Delete question"
                aria-label={`Delete question: ${answered.question}`}
                onClick={() => remove(answered.id)}
              >
                <Icon name="trash" size={14} />
              </button>
            </div>
            <AnswerText answer={answered.answer} onCite={cite} meetingName={meetingName} />
            <p className="ask-origin">{answerOrigin(answered)}</p>
          </li>
        ))}
        {pending && (
          <li className="ask-item ask-pending" aria-busy="true">
            <p className="ask-question">{pending.question}</p>
            {pending.text ? (
              <AnswerText answer={pending.text} onCite={cite} meetingName={meetingName} />
            ) : (
              <p className="ask-waiting">
                <span className="pulse-dot" /> Reading the transcript...
              </p>
            )}
          </li>
        )}
      </ol>
      {error && (
        <p className="error-box ask-error" role="alert">
          {error}
        </p>
      )}
      <div ref={end} />
      <form className="ask-form" onSubmit={submit}>
        <input
          className="text-input ask-input"
          aria-label="Question"
          placeholder={placeholder}
          value={draft}
          maxLength={1000}
          onChange={(event) => setDraft(event.target.value)}
        />
        <button type="submit" className="button button-primary" disabled={!draft.trim() || pending !== null}>
          Ask
        </button>
      </form>
    </div>
  );
}

interface AnswerTextProps {
  answer: string;
  onCite: (mark: CitationMark) => void;
  meetingName?: ((id: number) => string | null) | undefined;
}

function AnswerText({ answer, onCite, meetingName }: AnswerTextProps) {
  return (
    <p className="ask-answer">
      {answerPieces(answer).map((piece, index) =>
        "mark" in piece ? (
          <button
            key={index}
            type="button"
            className="citation"
            title={citationTitle(piece.mark, meetingName)}
            onClick={() => onCite(piece.mark)}
          >
            {piece.text.slice(1, -1)}
          </button>
        ) : (
          <span key={index}>{piece.text}</span>
        ),
      )}
    </p>
  );
}

function citationTitle(mark: CitationMark, meetingName?: (id: number) => string | null): string {
  const name = mark.meetingId !== null && meetingName ? meetingName(mark.meetingId) : null;
  return name ? `Open "${name}" at this moment` : "Go to this moment";
}
