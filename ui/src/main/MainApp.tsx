import { useEffect, useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";
import { useCoreEvents } from "../events";
import { EmptyDetailPlaceholder } from "../meetings/EmptyDetailPlaceholder";
import { type JumpRequest, MeetingDetailView } from "../meetings/MeetingDetailView";
import { MeetingSidebar } from "../meetings/MeetingSidebar";
import type { SearchChoice } from "../meetings/SearchResults";
import { keepSelection } from "../meetings/rules";
import { useMeetingDetail } from "../meetings/useMeetingDetail";
import { useMeetingList } from "../meetings/useMeetingList";
import { useMeetingPipeline } from "../meetings/useMeetingPipeline";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
import { RecordButton } from "../recording/RecordButton";
import { RecordingErrorNotice } from "../recording/RecordingErrorNotice";
import { RecordingIndicator } from "../recording/RecordingIndicator";
import { useRecordingController } from "../recording/useRecordingController";
import { SettingsPanel } from "../settings/SettingsPanel";
import { useTheme } from "../theme";
import { IconRail } from "./IconRail";

async function needsOnboarding(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await invokeCommand<string | null>("get_setting", { key: "onboarding_completed" })) !== "1";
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
  const recording = useRecordingController(async (stopped) => {
    await list.refresh();
    setSelectedId(stopped.id);
    setSettingsOpen(false);
  });
  // A desktop notification about a meeting was clicked.
  useCoreEvents<{ meeting_id?: unknown }>(["open-meeting"], (event) => {
    const id = event.payload?.meeting_id;
    if (typeof id !== "number") return;
    setSettingsOpen(false);
    void list.refresh().then(() => setSelectedId(id));
  });
  const onRecordButton = () => {
    if (recording.status === "idle") void recording.start();
    else if (recording.status !== "stopping") void recording.stop();
  };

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
        onChooseHit={chooseHit}
        indicator={
          recording.status !== "idle" && (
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
        {detail.detail ? (
          <MeetingDetailView detail={detail.detail} jump={jump} pipeline={pipeline} />
        ) : (
          <EmptyDetailPlaceholder />
        )}
      </main>
      {recording.error && <RecordingErrorNotice error={recording.error} />}
      {settingsOpen && <SettingsPanel onClose={() => setSettingsOpen(false)} />}
      {showOnboarding && <OnboardingWizard onComplete={() => setShowOnboarding(false)} />}
    </div>
  );
}
