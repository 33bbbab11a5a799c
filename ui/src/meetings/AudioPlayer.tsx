import { type KeyboardEvent, type MouseEvent, useEffect, useRef, useState } from "react";
import { toAssetUrl } from "../bridge";
import { Icon } from "../components/Icon";
import { formatPlaybackTime } from "../format";
import type { SpeakerRun } from "../api";
import { formatPlaybackRate, nextPlaybackRate, playedPercent, seekTarget, skipTarget, trackFraction } from "./rules";
import { SpeakerLanes } from "./SpeakerLanes";

// Move the playhead here; a new nonce asks again for the same place.
export interface SeekRequest {
  seconds: number;
  nonce: number;
}

interface AudioPlayerProps {
  audioPath: string;
  // The meeting's stored duration, used until the media reports its own.
  knownDuration: number | null;
  seek?: SeekRequest | null;
  // Who spoke when; the lanes under the controls show it when there is any.
  speakerRuns?: readonly SpeakerRun[];
}

const KEY_STEP_SECONDS = 5;
const SKIP_SECONDS = 15;
const SKIPS = [
  { label: `Back ${SKIP_SECONDS} seconds`, seconds: -SKIP_SECONDS, icon: "skip-back" },
  { label: `Forward ${SKIP_SECONDS} seconds`, seconds: SKIP_SECONDS, icon: "skip-forward" },
] as const;

export function AudioPlayer({ audioPath, knownDuration, seek = null, speakerRuns = [] }: AudioPlayerProps) {
  const source = toAssetUrl(audioPath);
  const known = Math.max(0, knownDuration ?? 0);
  const audioRef = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(known);
  const [error, setError] = useState<string | null>(null);
  // Kept across meetings: a listener who likes 1.5× keeps it.
  const [rate, setRate] = useState(1);
  // Each play attempt, pause and source change gets a new number, so a play()
  // that settles late (for instance one cut short by switching meetings) does
  // not touch the player that replaced it.
  const attempt = useRef(0);
  // A position asked for before the media could take it, applied once it can.
  const pendingSeek = useRef<number | null>(null);

  useEffect(() => {
    attempt.current += 1;
    pendingSeek.current = null;
    setError(null);
    setPlaying(false);
    setCurrentTime(0);
    setDuration(known);
    const audio = audioRef.current;
    if (!audio) return;
    audio.pause();
    try {
      audio.currentTime = 0;
    } catch {
      // Nothing is loaded yet, so there is nothing to rewind.
    }
    audio.load();
  }, [source, known]);

  useEffect(() => {
    if (audioRef.current) audioRef.current.playbackRate = rate;
  }, [rate, source]);

  // After the reset above when both change together. Before the media knows
  // its duration the position waits for it.
  useEffect(() => {
    const audio = audioRef.current;
    if (!seek || !audio) return;
    setCurrentTime(seek.seconds);
    if (audio.readyState < HTMLMediaElement.HAVE_METADATA) {
      pendingSeek.current = seek.seconds;
      return;
    }
    audio.currentTime = seek.seconds;
  }, [seek]);

  if (error !== null) {
    return (
      <div className="audio-player audio-player-error" role="status">
        <Icon name="mic" size={16} />
        <span>{error}</span>
      </div>
    );
  }

  function togglePlayback() {
    const audio = audioRef.current;
    if (!audio) return;
    const current = ++attempt.current;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    audio.play().then(
      () => {
        if (attempt.current === current) setPlaying(true);
      },
      (failure: unknown) => {
        if (attempt.current !== current) return;
        console.error("[AudioPlayer] play failed:", failure);
        setError("Playback failed");
      },
    );
  }

  function seekTo(fraction: number) {
    const audio = audioRef.current;
    if (!audio) return;
    const target = seekTarget(fraction, audio.duration, duration);
    if (target === null) return;
    audio.currentTime = target;
    setCurrentTime(target);
  }

  function skip(step: number) {
    const audio = audioRef.current;
    if (!audio) return;
    const length = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : duration;
    const target = skipTarget(audio.currentTime, step, length);
    audio.currentTime = target;
    setCurrentTime(target);
  }

  function onTrackClick(event: MouseEvent<HTMLDivElement>) {
    const rect = event.currentTarget.getBoundingClientRect();
    seekTo(trackFraction(event.clientX, rect.left, rect.width));
  }

  function onTrackKey(event: KeyboardEvent<HTMLDivElement>) {
    if (duration <= 0) return;
    const step = { ArrowRight: KEY_STEP_SECONDS, ArrowLeft: -KEY_STEP_SECONDS }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    seekTo((currentTime + step) / duration);
  }

  const percent = playedPercent(currentTime, duration);
  const showLanes = speakerRuns.length > 0 && duration > 0;
  return (
    <div className={showLanes ? "audio-player audio-player-with-lanes" : "audio-player"}>
      <audio
        ref={audioRef}
        src={source}
        preload="metadata"
        onTimeUpdate={(event) => setCurrentTime(event.currentTarget.currentTime)}
        onLoadedMetadata={(event) => {
          event.currentTarget.playbackRate = rate;
          const reported = event.currentTarget.duration;
          if (Number.isFinite(reported) && reported !== 0) setDuration(reported);
          if (pendingSeek.current !== null) {
            event.currentTarget.currentTime = pendingSeek.current;
            pendingSeek.current = null;
          }
        }}
        onEnded={() => setPlaying(false)}
        onError={(event) => {
          console.error("[AudioPlayer] error loading:", source, event.currentTarget.error);
          setError("Failed to load audio");
          setPlaying(false);
        }}
      />
      <button
        type="button"
        className="player-button"
        title={playing ? "Pause" : "Play"}
        aria-label={playing ? "Pause" : "Play"}
        onClick={togglePlayback}
      >
        <Icon name={playing ? "pause" : "play"} size={16} />
      </button>
      {SKIPS.map((entry) => (
        <button
          key={entry.label}
          type="button"
          className="player-button player-skip"
          title={entry.label}
          aria-label={entry.label}
          onClick={() => skip(entry.seconds)}
        >
          <Icon name={entry.icon} size={16} />
          <span className="player-skip-label">{SKIP_SECONDS}</span>
        </button>
      ))}
      <div
        className="player-track"
        role="slider"
        tabIndex={0}
        aria-label="Playback position"
        aria-valuemin={0}
        aria-valuemax={Math.round(duration)}
        aria-valuenow={Math.round(currentTime)}
        aria-valuetext={formatPlaybackTime(currentTime)}
        onClick={onTrackClick}
        onKeyDown={onTrackKey}
      >
        <div className="player-track-fill" style={{ width: `${percent}%` }} />
      </div>
      <span className="player-time">
        {formatPlaybackTime(currentTime)} / {formatPlaybackTime(duration)}
      </span>
      <button
        type="button"
        className="player-rate"
        title="Playback speed"
        aria-label={`Playback speed ${formatPlaybackRate(rate)}`}
        onClick={() => setRate(nextPlaybackRate)}
      >
        {formatPlaybackRate(rate)}
      </button>
      {showLanes && (
        <SpeakerLanes runs={speakerRuns} durationSeconds={duration} currentSeconds={currentTime} onSeek={seekTo} />
      )}
    </div>
  );
}
