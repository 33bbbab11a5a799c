import { useCallback, useEffect, useState } from "react";
import { isDesktopShell } from "../bridge";
import { api } from "../api";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useCoreEvents } from "../events";
import { EmptyDetailPlaceholder } from "../meetings/EmptyDetailPlaceholder";
import { type JumpRequest, type MeetingEditing, MeetingDetailView } from "../meetings/MeetingDetailView";
import { MeetingSidebar } from "../meetings/MeetingSidebar";
import type { SearchChoice } from "../meetings/SearchResults";
import { keepSelection, meetingTitle, selectionAfterRemoval } from "../meetings/rules";
import { useMeetingActions } from "../meetings/useMeetingActions";
import { useMeetingDetail } from "../meetings/useMeetingDetail";
import { useMeetingList } from "../meetings/useMeetingList";
import { useMeetingPipeline } from "../meetings/useMeetingPipeline";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
import { useRecordingDeviceNames } from "../recording/devices";
import { liveViewFor, useLiveTranscripts } from "../recording/liveTranscript";
import { NewRecordingButton, useRecordShortcut } from "../recording/NewRecordingButton";
import { RecordButton } from "../recording/RecordButton";
import { RecordingErrorNotice, RecordingWarningNotice } from "../recording/RecordingErrorNotice";
import { RecordingIndicator } from "../recording/RecordingIndicator";
import { useRecordingController } from "../recording/useRecordingController";
import { SettingsPanel } from "../settings/SettingsPanel";
import { useTheme } from "../theme";
import { IconRail } from "./IconRail";

async function needsOnboarding(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await api.getSetting("onboarding_completed")) !== "1";
  } catch {
    return true;
  }
}

export function MainApp() {
  useTheme();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [firstRunChecked, setFirstRunChecked] = useState(false);
  const [showOnboarding, setShowOnboarding] = useState(false);
  const [jump, setJump] = useState<JumpRequest | null>(null);
  const list = useMeetingList();
  const detail = useMeetingDetail(selectedId);
  const pipeline = useMeetingPipeline(selectedId);
  // This window stopped a recording: show the new meeting. The core queues
  // it for transcription by itself, whichever window stopped it.
  const recording = useRecordingController((stopped) => {
    void list.refresh().then(() => {
      setSelectedId(stopped.id);
      setSettingsOpen(false);
    });
  });
  const liveTranscripts = useLiveTranscripts();
  // A desktop notification about a meeting was clicked.
  useCoreEvents(["open-meeting"], (event) => {
    const id = event.payload?.meeting_id;
    if (typeof id !== "number") return;
    setSettingsOpen(false);
    void list.refresh().then(() => setSelectedId(id));
  });
  const onRecordButton = () => {
    if (recording.status === "idle") void recording.start();
    else if (recording.status !== "stopping") void recording.stop();
  };
  const { status: recordingStatus, start: startRecording } = recording;
  const startIfIdle = useCallback(() => {
    if (recordingStatus === "idle") void startRecording();
  }, [recordingStatus, startRecording]);
  useRecordShortcut(startIfIdle);
  const noMeetings = !list.loading && list.meetings.length === 0;
  const devices = useRecordingDeviceNames();

  const { refresh: refreshList } = list;
  const { refresh: refreshDetail } = detail;
  const reload = useCallback(async () => {
    await Promise.all([refreshList(), refreshDetail()]);
  }, [refreshList, refreshDetail]);
  const actions = useMeetingActions(reload);
  const [deleteFor, setDeleteFor] = useState<number | null>(null);
  const deleting = list.meetings.find((item) => item.id === deleteFor) ?? null;
  const confirmDelete = async () => {
    if (deleting === null) return;
    setDeleteFor(null);
    const next = selectionAfterRemoval(list.meetings, deleting.id);
    if (await actions.remove(deleting.id)) {
      setSelectedId((selected) => (selected === deleting.id ? next : selected));
    }
  };
  const editing: MeetingEditing | undefined = isDesktopShell()
    ? {
        rename: actions.rename,
        askToDelete: setDeleteFor,
        setActionItemCompleted: (id, completed) => void actions.setActionItemCompleted(id, completed),
      }
    : undefined;

  const chooseHit = (choice: SearchChoice) => {
    setSelectedId(choice.meetingId);
    setSettingsOpen(false);
    setJump((previous) => ({ ...choice, nonce: (previous?.nonce ?? 0) + 1 }));
  };

  useEffect(() => {
    let live = true;
    void needsOnboarding().then((show) => {
      if (!live) return;
      setShowOnboarding(show);
      setFirstRunChecked(true);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    setSelectedId((selected) => keepSelection(selected, list.meetings));
  }, [list.meetings]);

  if (!firstRunChecked) return <div className="loading-screen">Loading...</div>;

  return (
    <div className="main-layout">
      <IconRail
        settingsOpen={settingsOpen}
        onToggleSettings={() => setSettingsOpen((open) => !open)}
        recordButton={<RecordButton status={recording.status} onClick={onRecordButton} />}
      />
      <MeetingSidebar
        meetings={list.meetings}
        loading={list.loading}
        selectedId={selectedId}
        onSelect={setSelectedId}
        onDelete={editing ? setDeleteFor : undefined}
        onChooseHit={chooseHit}
        recordControl={
          recording.status === "idle" ? (
            <NewRecordingButton onClick={startIfIdle} />
          ) : (
            <RecordingIndicator
              status={recording.status}
              elapsedSeconds={recording.elapsedSeconds}
              onPause={() => void recording.pause()}
              onResume={() => void recording.resume()}
              onStop={() => void recording.stop()}
            />
          )
        }
      />
      <main className="detail-area">
        {actions.error && (
          <p className="meeting-action-error" role="alert">
            {actions.error}
          </p>
        )}
        {detail.detail ? (
          <MeetingDetailView
            detail={detail.detail}
            jump={jump}
            pipeline={pipeline}
            editing={editing}
            live={liveViewFor(detail.detail.meeting.id, recording, liveTranscripts)}
          />
        ) : (
          <EmptyDetailPlaceholder firstRun={noMeetings} devices={devices} onRecord={startIfIdle} />
        )}
      </main>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete this meeting?"
        message={`"${meetingTitle(deleting?.title)}" is removed from this computer: its recording file, transcript, summary and action items. This cannot be undone.`}
        confirmLabel="Delete"
        danger
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteFor(null)}
      />
      {recording.warning && !recording.error && <RecordingWarningNotice warning={recording.warning} />}
      {recording.error && <RecordingErrorNotice error={recording.error} />}
      {settingsOpen && <SettingsPanel onClose={() => setSettingsOpen(false)} />}
      {showOnboarding && <OnboardingWizard onComplete={() => setShowOnboarding(false)} />}
    </div>
  );
}
