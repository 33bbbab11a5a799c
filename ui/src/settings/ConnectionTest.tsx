// "Test connection": asks the core whether the chosen provider answers with
// the saved key or server, and shows its sentence in place. A new provider
// clears the last answer, which said nothing about it.
import { useEffect, useState } from "react";
import { api, type ConnectionCheck } from "../api";
import { Icon } from "../components/Icon";

export function ConnectionTest({ provider }: { provider: string }) {
  const [checking, setChecking] = useState(false);
  const [answer, setAnswer] = useState<ConnectionCheck | null>(null);
  useEffect(() => setAnswer(null), [provider]);

  async function check() {
    setChecking(true);
    setAnswer(null);
    try {
      setAnswer(await api.testAiConnection());
    } catch (error) {
      setAnswer({ ok: false, message: String(error) });
    } finally {
      setChecking(false);
    }
  }

  return (
    <div className="connection-test">
      <button type="button" className="button button-secondary" disabled={checking} onClick={() => void check()}>
        {checking ? "Testing…" : "Test connection"}
      </button>
      {answer && (
        <p className={`connection-result ${answer.ok ? "connection-ok" : "connection-failed"}`} role="status">
          <Icon name={answer.ok ? "check-circle" : "alert-circle"} size={14} />
          <span>{answer.message}</span>
        </p>
      )}
    </div>
  );
}
