import { type ReactNode, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../bridge";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { Icon, type IconName } from "../components/Icon";
import { onTabListKey } from "../components/tabKeys";
import { capitalize, formatDuration, formatMeetingDate, formatMeetingTime } from "../format";
import type { MeetingDetailResponse } from "../api";
import type { LiveView } from "../recording/liveTranscript";
import { ActionItemsTab } from "./ActionItemsTab";
import { AskPanel } from "./AskPanel";
import { segmentAt } from "./citations";
import { AudioPlayer, type SeekRequest } from "./AudioPlayer";
import { EditableTitle } from "./EditableTitle";
import { ExportMenu } from "./ExportMenu";
import { MeetingMenu } from "./MeetingMenu";
import { PipelineFailureNotice } from "./PipelineFailureNotice";
import { canPlay, canRetranscribe, canSummariseAgain, meetingTitle, shownFailure, shownStatus } from "./rules";
import { StatusBanner } from "./StatusBanner";
import { SummaryTab } from "./SummaryTab";
import { type SegmentHighlight, TranscriptTab } from "./TranscriptTab";
import type { MeetingPipeline } from "./useMeetingPipeline";
import { useSpeakerTimeline } from "./useSpeakerTimeline";

export type DetailTab = "summary" | "actions" | "transcript" | "ask";

const TABS: { id: DetailTab; label: string; icon: IconName }[] = [
  { id: "summary", label: "Summary", icon: "file-text" },
  { id: "actions", label: "Action Items", icon: "check-circle" },
  { id: "transcript", label: "Transcript", icon: "mic" },
  { id: "ask", label: "Ask", icon: "message-square" },
];
const TAB_IDS = TABS.map((tab) => tab.id);

// A search hit to show: its meeting, the segment (when the hit is in the
// transcript) and where the player should be. A new nonce is a new request.
export interface JumpRequest {
  meetingId: number;
  segmentId: number | null;
  startMs: number | null;
  nonce: number;
}

// What the header and the action items can change; without them the
// meeting is read-only.
export interface MeetingEditing {
  rename: (id: number, title: string) => Promise<boolean>;
  askToDelete: (id: number) => void;
  setActionItemCompleted: (id: number, completed: boolean) => void;
}

interface MeetingDetailViewProps {
  detail: MeetingDetailResponse;
  jump?: JumpRequest | null;
  pipeline: MeetingPipeline;
  editing?: MeetingEditing | undefined;
  // While this meeting records: what was said so far.
  live?: LiveView | null;
}

// Stays mounted while the user moves between meetings, so the chosen tab is
// kept across them.
export function MeetingDetailView({ detail, jump = null, pipeline, editing, live = null }: MeetingDetailViewProps) {
  const [activeTab, setActiveTab] = useState<DetailTab>("transcript");
  const [renaming, setRenaming] = useState(false);
  // The meeting the confirmation was opened for: the dialog closes by itself
  // when another meeting is shown or this one can no longer be re-transcribed.
  const [confirmFor, setConfirmFor] = useState<number | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [seek, setSeek] = useState<SeekRequest | null>(null);
  const [highlight, setHighlight] = useState<SegmentHighlight | null>(null);
  const handledJump = useRef(0);
  const { meeting } = detail;
  const speakerRuns = useSpeakerTimeline(meeting.id);
  const awaiting = pipeline.awaiting[meeting.id];
  const status = shownStatus(meeting.status, awaiting);
  const failure = shownFailure(meeting, pipeline.failure, awaiting);
  const retranscribable = canRetranscribe(detail, isDesktopShell()) && awaiting === undefined;
  const confirmOpen = confirmFor === meeting.id && retranscribable;

  useEffect(() => {
    setSeek(null);
    setHighlight(null);
    setRenaming(false);
  }, [meeting.id]);
  // A jump waits until its meeting is the one shown (the detail loads after
  // the selection changes), then is carried out once.
  useEffect(() => {
    if (!jump || jump.meetingId !== meeting.id || handledJump.current === jump.nonce) return;
    handledJump.current = jump.nonce;
    // A cited moment comes without its segment: the one it falls in.
    const segmentId = jump.segmentId ?? (jump.startMs !== null ? segmentAt(detail.transcript, jump.startMs)?.id : null);
    if (segmentId === null || segmentId === undefined) return;
    setActiveTab("transcript");
    setHighlight({ segmentId, nonce: jump.nonce });
    if (jump.startMs !== null) setSeek({ seconds: jump.startMs / 1000, nonce: jump.nonce });
  }, [jump, meeting.id, detail.transcript]);

  const seekTo = (ms: number) => setSeek((previous) => ({ seconds: ms / 1000, nonce: (previous?.nonce ?? 0) + 1 }));
  // A cited moment: its segment selected in the transcript, the player there.
  const showMoment = (ms: number) => {
    const segment = segmentAt(detail.transcript, ms);
    const nonce = Date.now();
    setActiveTab("transcript");
    if (segment) setHighlight({ segmentId: segment.id, nonce });
    setSeek({ seconds: ms / 1000, nonce });
  };
  useEffect(() => {
    bodyRef.current?.scrollTo?.({ top: 0 });
  }, [meeting.id, activeTab]);

  // The core's events show the run from its start; a refusal shows in the
  // failure panel.
  function retranscribe() {
    setConfirmFor(null);
    pipeline.run(meeting.id, "transcription");
  }

  return (
    <article className="meeting-detail" aria-label={meetingTitle(meeting.title)}>
      <StatusBanner
        status={status}
        percent={pipeline.progress[meeting.id] ?? null}
        summaryStep={pipeline.summaries[meeting.id] ?? null}
      />
      {failure && <PipelineFailureNotice failure={failure} onRetry={() => pipeline.run(meeting.id, failure.stage)} />}
      <header className="detail-header">
        <div className="detail-title-row">
          {editing ? (
            <EditableTitle
              title={meetingTitle(meeting.title)}
              editing={renaming}
              onEditingChange={setRenaming}
              onRename={(title) => editing.rename(meeting.id, title)}
            />
          ) : (
            <h1 className="detail-title">{meetingTitle(meeting.title)}</h1>
          )}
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
          {editing && (
            <MeetingMenu onRename={() => setRenaming(true)} onDelete={() => editing.askToDelete(meeting.id)} />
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
          <AudioPlayer
            audioPath={meeting.audio_path}
            knownDuration={meeting.duration_seconds}
            seek={seek}
            speakerRuns={speakerRuns}
          />
        )}
      </header>
      <div
        className="tab-strip"
        role="tablist"
        aria-label="Meeting content"
        onKeyDown={onTabListKey(TAB_IDS, activeTab, setActiveTab, "horizontal")}
      >
        {TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`tab-${tab.id}`}
            aria-selected={activeTab === tab.id}
            tabIndex={activeTab === tab.id ? 0 : -1}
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
        {activeTab === "summary" && (
          <SummaryTab
            summary={detail.summary}
            status={meeting.status}
            step={pipeline.summaries[meeting.id] ?? null}
            onSummarise={
              canSummariseAgain(detail, isDesktopShell()) && awaiting === undefined
                ? (templateId) => pipeline.run(meeting.id, "summary", templateId)
                : undefined
            }
          />
        )}
        {activeTab === "actions" && (
          <ActionItemsTab
            items={detail.action_items}
            status={meeting.status}
            onToggle={editing?.setActionItemCompleted}
          />
        )}
        {activeTab === "ask" && (
          <AskPanel
            meetingId={meeting.id}
            onCite={(_meeting, ms) => showMoment(ms)}
            placeholder="Ask about this meeting, e.g. what did we decide about the budget?"
          />
        )}
        {activeTab === "transcript" && (
          <TranscriptTab
            meetingId={meeting.id}
            segments={live ? live.segments : detail.transcript}
            live={live}
            highlight={highlight}
            onSeek={canPlay(detail) ? seekTo : undefined}
          />
        )}
      </div>
      <ConfirmDialog
        open={confirmOpen}
        title="Re-transcribe meeting?"
        message="The audio is processed again from scratch. The new transcript and summary replace the current ones once they are ready; if anything fails, the current ones stay."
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
