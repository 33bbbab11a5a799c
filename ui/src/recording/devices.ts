import { useEffect, useMemo, useState } from "react";
import { type AudioDevice, api } from "../api";
import { useCommandOnce } from "../api/useCommandOnce";

export type { AudioDevice };

export interface InputDevices {
  devices: AudioDevice[];
  selectedId: string | null;
  select: (id: string | null) => void;
}

export function inputDevicesOf(devices: readonly AudioDevice[]): AudioDevice[] {
  return devices.filter((device) => device.device_type === "input");
}

// The default microphone when the system names one; otherwise none, which
// lets the core pick its own default.
export function defaultInputId(inputs: readonly AudioDevice[]): string | null {
  return inputs.find((device) => device.is_default)?.id ?? null;
}

export function deviceOptionLabel(device: AudioDevice): string {
  return device.is_default ? `${device.name} (default)` : device.name;
}

// Every device, loaded once when the caller appears; null until known, and
// when the list cannot be had.
export const useAudioDevices = () => useCommandOnce(api.listAudioDevices);

// The microphones; a failed load leaves the list empty and recording uses
// the default microphone.
export function useInputDevices(): InputDevices {
  const all = useAudioDevices();
  const devices = useMemo(() => inputDevicesOf(all ?? []), [all]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  useEffect(() => setSelectedId(defaultInputId(devices)), [devices]);
  return { devices, selectedId, select: setSelectedId };
}

// The devices a recording started now would use: the default microphone and
// the default output (whose sound is what the others say), or the first of
// each kind when the system names no default.
export interface RecordingDeviceNames {
  microphone: string | null;
  systemAudio: string | null;
}

function defaultOrFirst(devices: readonly AudioDevice[], type: string): string | null {
  const ofType = devices.filter((device) => device.device_type === type);
  return (ofType.find((device) => device.is_default) ?? ofType[0])?.name ?? null;
}

export function recordingDeviceNames(devices: readonly AudioDevice[]): RecordingDeviceNames {
  return { microphone: defaultOrFirst(devices, "input"), systemAudio: defaultOrFirst(devices, "output") };
}

export function useRecordingDeviceNames(): RecordingDeviceNames | null {
  const all = useAudioDevices();
  return useMemo(() => (all ? recordingDeviceNames(all) : null), [all]);
}
