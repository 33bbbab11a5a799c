// A stand-in for the desktop shell's injected bridge: commands answer from a
// table (a value, a rejection text, or a function of the arguments) and
// events can be emitted to whoever listens.
import type { CoreEvent } from "../bridge";

// A value, or a function of the arguments that gives one.
type Answer = unknown;
type AnswerFrom = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeShell {
  calls: { command: string; args: Record<string, unknown> | undefined }[];
  emit: (event: string, payload: unknown) => void;
  listenerCount: (event: string) => number;
  answers: Map<string, Answer>;
  failures: Map<string, string>;
}

export function installFakeShell(
  answers: Record<string, Answer> = {},
  failures: Record<string, string> = {},
): FakeShell {
  const listeners = new Map<string, Set<(event: CoreEvent) => void>>();
  const fake: FakeShell = {
    calls: [],
    answers: new Map(Object.entries(answers)),
    failures: new Map(Object.entries(failures)),
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  window.__CORVANE__ = {
    invoke(command, args) {
      fake.calls.push({ command, args });
      const failure = fake.failures.get(command);
      if (failure !== undefined) return Promise.reject(failure);
      if (!fake.answers.has(command)) return Promise.reject(`Command ${command} not found`);
      const answer = fake.answers.get(command);
      return Promise.resolve(typeof answer === "function" ? (answer as AnswerFrom)(args) : answer);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    recordingsBaseUrl: "http://127.0.0.1:4000/token/",
  };
  return fake;
}

export function meeting(id: number, overrides: Partial<import("../api").Meeting> = {}) {
  return {
    id,
    title: `Meeting ${id}`,
    created_at: "2025-03-10 09:00:00",
    updated_at: "2025-03-10 09:00:00",
    duration_seconds: 125,
    audio_path: `/data/recordings/${id}.wav`,
    status: "complete" as const,
    language: "en",
    ...overrides,
  };
}
