import { type ReactNode, useEffect, useRef, useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { Icon, type IconName } from "../components/Icon";
import { capitalize, formatDuration, formatMeetingDate, formatMeetingTime } from "../format";
import type { MeetingDetailResponse } from "../types";
import { ActionItemsTab } from "./ActionItemsTab";
import { AudioPlayer, type SeekRequest } from "./AudioPlayer";
import { ExportMenu } from "./ExportMenu";
import { bannerText, canPlay, canRetranscribe } from "./rules";
import { SummaryTab } from "./SummaryTab";
import { type SegmentHighlight, TranscriptTab } from "./TranscriptTab";

export type DetailTab = "summary" | "actions" | "transcript";

const TABS: { id: DetailTab; label: string; icon: IconName }[] = [
  { id: "summary", label: "Summary", icon: "file-text" },
  { id: "actions", label: "Action Items", icon: "check-circle" },
  { id: "transcript", label: "Transcript", icon: "mic" },
];

// Long enough for the core to have marked the meeting as transcribing.
const REFRESH_AFTER_RETRANSCRIBE_MS = 200;

// A search hit to show: its meeting, the segment (when the hit is in the
// transcript) and where the player should be. A new nonce is a new request.
export interface JumpRequest {
  meetingId: number;
  segmentId: number | null;
  startMs: number | null;
  nonce: number;
}

interface MeetingDetailViewProps {
  detail: MeetingDetailResponse;
  jump?: JumpRequest | null;
  onRefresh: () => void;
}

// Stays mounted while the user moves between meetings, so the chosen tab is
// kept across them.
export function MeetingDetailView({ detail, jump = null, onRefresh }: MeetingDetailViewProps) {
  const [activeTab, setActiveTab] = useState<DetailTab>("transcript");
  // The meeting the confirmation was opened for: the dialog closes by itself
  // when another meeting is shown or this one can no longer be re-transcribed.
  const [confirmFor, setConfirmFor] = useState<number | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const refreshTimer = useRef<number | undefined>(undefined);
  const [seek, setSeek] = useState<SeekRequest | null>(null);
  const [highlight, setHighlight] = useState<SegmentHighlight | null>(null);
  const handledJump = useRef(0);
  const { meeting } = detail;
  const banner = bannerText(meeting.status);
  const retranscribable = canRetranscribe(detail, isDesktopShell());
  const confirmOpen = confirmFor === meeting.id && retranscribable;

  useEffect(() => () => window.clearTimeout(refreshTimer.current), []);
  useEffect(() => {
    setSeek(null);
    setHighlight(null);
  }, [meeting.id]);
  // A jump waits until its meeting is the one shown (the detail loads after
  // the selection changes), then is carried out once.
  useEffect(() => {
    if (!jump || jump.meetingId !== meeting.id || handledJump.current === jump.nonce) return;
    handledJump.current = jump.nonce;
    if (jump.segmentId === null) return;
    setActiveTab("transcript");
    setHighlight({ segmentId: jump.segmentId, nonce: jump.nonce });
    if (jump.startMs !== null) setSeek({ seconds: jump.startMs / 1000, nonce: jump.nonce });
  }, [jump, meeting.id]);

  const seekTo = (ms: number) => setSeek((previous) => ({ seconds: ms / 1000, nonce: (previous?.nonce ?? 0) + 1 }));
  useEffect(() => {
    bodyRef.current?.scrollTo?.({ top: 0 });
  }, [meeting.id, activeTab]);

  function retranscribe() {
    setConfirmFor(null);
    invokeCommand("transcribe_meeting", { meetingId: meeting.id }).catch((error: unknown) =>
      console.error("Re-transcription failed:", error),
    );
    window.clearTimeout(refreshTimer.current);
    refreshTimer.current = window.setTimeout(onRefresh, REFRESH_AFTER_RETRANSCRIBE_MS);
  }

  return (
    <article className="meeting-detail" aria-label={meeting.title ?? "Meeting"}>
      {banner && (
        <div className="detail-banner" role="status">
          <span className="pulse-dot" />
          {banner}
        </div>
      )}
      <header className="detail-header">
        <div className="detail-title-row">
          <h1 className="detail-title">{meeting.title ?? ""}</h1>
          <ExportMenu meetingId={meeting.id} />
          {retranscribable && (
            <button
              type="button"
              className="button button-secondary"
              title="Re-transcribe"
              onClick={() => setConfirmFor(meeting.id)}
            >
              <Icon name="refresh" size={15} />
              Re-transcribe
            </button>
          )}
        </div>
        <dl className="detail-meta">
          <MetaItem icon="calendar" label="Created">
            {formatMeetingDate(meeting.created_at)} at {formatMeetingTime(meeting.created_at)}
          </MetaItem>
          <MetaItem icon="clock" label="Duration">
            {formatDuration(meeting.duration_seconds)}
          </MetaItem>
          <MetaItem icon="check-circle" label="Status">
            {capitalize(meeting.status)}
          </MetaItem>
        </dl>
        {canPlay(detail) && meeting.audio_path && (
          <AudioPlayer audioPath={meeting.audio_path} knownDuration={meeting.duration_seconds} seek={seek} />
        )}
      </header>
      <div className="tab-strip" role="tablist" aria-label="Meeting content">
        {TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`tab-${tab.id}`}
            aria-selected={activeTab === tab.id}
            aria-controls="detail-tab-body"
            className={`tab${activeTab === tab.id ? " active" : ""}`}
            onClick={() => setActiveTab(tab.id)}
          >
            <Icon name={tab.icon} size={15} />
            {tab.label}
          </button>
        ))}
      </div>
      <div
        ref={bodyRef}
        id="detail-tab-body"
        role="tabpanel"
        aria-labelledby={`tab-${activeTab}`}
        className={`tab-body tab-body-${activeTab}`}
      >
        {activeTab === "summary" && <SummaryTab summary={detail.summary} status={meeting.status} />}
        {activeTab === "actions" && <ActionItemsTab items={detail.action_items} status={meeting.status} />}
        {activeTab === "transcript" && (
          <TranscriptTab
            meetingId={meeting.id}
            segments={detail.transcript}
            highlight={highlight}
            onSeek={canPlay(detail) ? seekTo : undefined}
          />
        )}
      </div>
      <ConfirmDialog
        open={confirmOpen}
        title="Re-transcribe meeting?"
        message="This will delete the current transcript, summary, and action items, then re-process the audio from scratch."
        confirmLabel="Re-transcribe"
        backdropCancels={false}
        onConfirm={retranscribe}
        onCancel={() => setConfirmFor(null)}
      />
    </article>
  );
}

function MetaItem({ icon, label, children }: { icon: IconName; label: string; children: ReactNode }) {
  return (
    <div className="meta-item">
      <Icon name={icon} size={14} />
      <dt>{label}:</dt>
      <dd>{children}</dd>
    </div>
  );
}
