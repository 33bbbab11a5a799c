import { THEME_CHANGED_EVENT } from "../theme";
import { MeetingDetectionSettings } from "./MeetingDetectionSettings";
import { THEME_CHOICES } from "./rules";
import { SelectField } from "./SelectField";
import type { SettingsController } from "./useSettings";

export function GeneralTab({ controller }: { controller: SettingsController }) {
  const theme = controller.valueOrAssumed("theme");

  // The page switches at once; the stored value follows when the write lands.
  function changeTheme(value: string) {
    controller.update("theme", value).catch(() => undefined);
    window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT, { detail: value }));
  }

  return (
    <div className="settings-section">
      <SelectField
        label="Theme"
        value={theme}
        onChange={changeTheme}
        hint="System follows your desktop's light or dark preference."
      >
        {THEME_CHOICES.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </SelectField>
      <MeetingDetectionSettings controller={controller} />
    </div>
  );
}
