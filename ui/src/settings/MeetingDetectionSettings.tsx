// What Corvane does when it notices a meeting: nothing, suggest recording
// it, or record it by itself and stop once the call has ended. One block of
// its own, so it can move with the General settings wherever they go.
import { useId } from "react";
import type { SettingKey } from "../api";
import { SelectField } from "./SelectField";
import { AUTO_RECORD_CHOICES, autoStopChoices } from "./rules";
import type { SettingsController } from "./useSettings";

export const WAYLAND_NOTE = "On Wayland, a browser call may be named after the browser rather than the service.";

export function MeetingDetectionSettings({ controller }: { controller: SettingsController }) {
  const headingId = useId();
  const mode = controller.valueOrAssumed("auto_record");
  const grace = controller.valueOrAssumed("auto_stop_seconds");

  const change = (key: SettingKey) => (value: string) => {
    controller.update(key, value).catch(() => undefined);
  };

  return (
    <section className="settings-section" aria-labelledby={headingId}>
      <h3 className="settings-heading" id={headingId}>
        Meeting Detection
      </h3>
      <SelectField label="When a meeting is detected" value={mode} onChange={change("auto_record")} hint={WAYLAND_NOTE}>
        {AUTO_RECORD_CHOICES.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </SelectField>
      <SelectField
        label="Stop an automatic recording"
        value={grace}
        onChange={change("auto_stop_seconds")}
        hint="A call that comes back within this time continues the same recording."
      >
        {autoStopChoices(grace).map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </SelectField>
    </section>
  );
}
