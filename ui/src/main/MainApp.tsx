import { useEffect, useState } from "react";
import { invokeCommand, isDesktopShell } from "../bridge";
import { EmptyDetailPlaceholder } from "../meetings/EmptyDetailPlaceholder";
import { MeetingDetailView } from "../meetings/MeetingDetailView";
import { MeetingSidebar } from "../meetings/MeetingSidebar";
import { keepSelection } from "../meetings/rules";
import { useMeetingDetail } from "../meetings/useMeetingDetail";
import { useMeetingList } from "../meetings/useMeetingList";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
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
  const list = useMeetingList();
  const detail = useMeetingDetail(selectedId);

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
      <IconRail settingsOpen={settingsOpen} onToggleSettings={() => setSettingsOpen((open) => !open)} />
      <MeetingSidebar
        meetings={list.meetings}
        loading={list.loading}
        selectedId={selectedId}
        onSelect={setSelectedId}
      />
      <main className="detail-area">
        {detail.detail ? (
          <MeetingDetailView detail={detail.detail} onRefresh={() => void detail.refresh()} />
        ) : (
          <EmptyDetailPlaceholder />
        )}
      </main>
      {settingsOpen && <SettingsPanel onClose={() => setSettingsOpen(false)} />}
      {showOnboarding && <OnboardingWizard onComplete={() => setShowOnboarding(false)} />}
    </div>
  );
}
