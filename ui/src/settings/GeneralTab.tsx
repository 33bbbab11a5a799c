import { type AudioDevice, deviceOptionLabel, useAudioDevices } from "../recording/devices";
import { THEME_CHANGED_EVENT } from "../theme";
import { api, type SettingKey } from "../api";
import { useCommandOnce } from "../api/useCommandOnce";
import { MeetingDetectionSettings } from "./MeetingDetectionSettings";
import { formatBytes, THEME_CHOICES } from "./rules";
import { SelectField } from "./SelectField";
import { SwitchRow } from "./SwitchRow";
import type { SettingsController } from "./useSettings";

export function GeneralTab({ controller }: { controller: SettingsController }) {
  const theme = controller.valueOrAssumed("theme");
  const devices = useAudioDevices() ?? [];
  const folder = useCommandOnce(api.getRecordingsFolder);
  const inputs = devices.filter((device) => device.device_type === "input");
  const outputs = devices.filter((device) => device.device_type === "output");
  const save = (key: SettingKey, value: string) => controller.update(key, value).catch(() => undefined);

  // The page switches at once; the stored value follows when the write lands.
  function changeTheme(value: string) {
    void save("theme", value);
    window.dispatchEvent(new CustomEvent(THEME_CHANGED_EVENT, { detail: value }));
  }

  return (
    <div className="settings-section">
      <h3 className="settings-heading">Appearance</h3>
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

      <h3 className="settings-heading">Recording</h3>
      <DeviceSelect
        label="Microphone"
        settingKey="mic_device_id"
        devices={inputs}
        controller={controller}
        hint="Used for every new recording; when it is unplugged, the system's default takes its place."
      />
      <DeviceSelect
        label="System audio"
        settingKey="system_audio_device_id"
        devices={outputs}
        controller={controller}
        hint="What this output plays is recorded as the others' side; when it is gone, the system's default takes its place."
      />

      <h3 className="settings-heading">While you work</h3>
      <SwitchRow
        label="Notifications"
        hint="Tell me when a transcript or a summary is ready, or when something fails."
        checked={controller.valueOrAssumed("notifications_enabled") !== "0"}
        onChange={(on) => void save("notifications_enabled", on ? "1" : "0")}
      />
      <SwitchRow
        label="Recording overlay"
        hint="A small floating pill while the main window is closed or minimized."
        checked={controller.valueOrAssumed("overlay_enabled") !== "0"}
        onChange={(on) => void save("overlay_enabled", on ? "1" : "0")}
      />

      <MeetingDetectionSettings controller={controller} />

      <h3 className="settings-heading">Storage</h3>
      <div className="settings-card">
        <div className="settings-card-title-row">
          <span className="settings-card-title">Recordings</span>
          {folder && (
            <span className="settings-card-text">
              {formatBytes(folder.bytes)} in {folder.files} {folder.files === 1 ? "file" : "files"}
            </span>
          )}
        </div>
        <span className="settings-path">{folder?.path ?? "…"}</span>
        <span className="field-hint">Delete a meeting to remove its recording from this folder.</span>
      </div>
    </div>
  );
}

interface DeviceSelectProps {
  label: string;
  settingKey: "mic_device_id" | "system_audio_device_id";
  devices: readonly AudioDevice[];
  controller: SettingsController;
  hint: string;
}

// A device for new recordings, or the system's default ("").
function DeviceSelect({ label, settingKey, devices, controller, hint }: DeviceSelectProps) {
  return (
    <SelectField
      label={label}
      value={controller.valueOrAssumed(settingKey)}
      onChange={(value) => void controller.update(settingKey, value).catch(() => undefined)}
      hint={hint}
    >
      <option value="">System default</option>
      {devices.map((device) => (
        <option key={device.id} value={device.id}>
          {deviceOptionLabel(device)}
        </option>
      ))}
    </SelectField>
  );
}
