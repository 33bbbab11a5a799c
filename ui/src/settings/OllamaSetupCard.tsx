// Shown in place of the model list while Ollama does not answer.
import { useEffect, useRef, useState } from "react";
import { api } from "../api";

// Installing or launching returns before the server listens.
export const OLLAMA_RECHECK_MS = 3000;

interface OllamaSetupCardProps {
  checking: boolean;
  onCheck: () => void;
}

export function OllamaSetupCard({ checking, onCheck }: OllamaSetupCardProps) {
  const [installing, setInstalling] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const timers = useRef<number[]>([]);
  const check = useRef(onCheck);
  check.current = onCheck;

  useEffect(
    () => () => {
      for (const timer of timers.current) window.clearTimeout(timer);
    },
    [],
  );

  const checkLater = () => {
    timers.current.push(window.setTimeout(() => check.current(), OLLAMA_RECHECK_MS));
  };

  async function install() {
    setMessage(null);
    setInstalling(true);
    try {
      const result = await api.installOllama();
      setMessage(result.message);
      if (result.installed) checkLater();
    } catch (failure) {
      setMessage(String(failure));
    } finally {
      setInstalling(false);
    }
  }

  async function start() {
    setMessage(null);
    try {
      await api.startOllama();
      setMessage("Starting Ollama...");
      checkLater();
    } catch (failure) {
      setMessage(String(failure));
    }
  }

  return (
    <div className="settings-card ollama-setup-card">
      <p className="settings-card-text">Ollama is not running. Install or start it to use local AI models.</p>
      <div className="settings-card-buttons">
        <button type="button" className="button button-primary" disabled={installing} onClick={() => void install()}>
          {installing ? "Setting up..." : "Complete Ollama Setup"}
        </button>
        <button type="button" className="button button-secondary" onClick={() => void start()}>
          Start Ollama
        </button>
        <button type="button" className="button button-secondary" disabled={checking} onClick={onCheck}>
          Refresh
        </button>
      </div>
      {message && <p className="settings-card-message">{message}</p>}
    </div>
  );
}
