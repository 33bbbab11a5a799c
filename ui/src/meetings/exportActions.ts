import { api, type ExportedFile, type ExportFormat } from "../api";
import { isDesktopShell } from "../bridge";

export const EXPORT_FORMATS: { format: ExportFormat; label: string; hint: string }[] = [
  { format: "markdown", label: "Markdown", hint: ".md" },
  { format: "txt", label: "Plain text", hint: ".txt" },
  { format: "srt", label: "SubRip subtitles", hint: ".srt" },
  { format: "vtt", label: "WebVTT subtitles", hint: ".vtt" },
  { format: "json", label: "JSON", hint: ".json" },
];

export function exportMeeting(id: number, format: ExportFormat): Promise<ExportedFile> {
  return api.exportMeeting(id, format);
}

// Asks where to save through the desktop's dialog and writes the file there.
// The saved path, or null when the user cancelled. Outside the app the
// browser downloads it instead.
export async function saveExport(file: ExportedFile): Promise<string | null> {
  if (isDesktopShell()) {
    return api.saveFile(file.file_name, file.content);
  }
  const url = URL.createObjectURL(new Blob([file.content], { type: file.mime_type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = file.file_name;
  link.click();
  URL.revokeObjectURL(url);
  return file.file_name;
}

// The clipboard API where the page may use it; the selection-and-copy route
// otherwise (older engines, or a page not counted as a secure context).
export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Fall through to the older route.
    }
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand("copy");
  area.remove();
  if (!copied) throw new Error("The clipboard refused the text");
}

// Opens the file manager on a file saved by saveExport (desktop app only).
export function showInFolder(path: string): Promise<void> {
  return api.showInFolder(path).then(() => undefined);
}

export type ExportStep = "export" | "save" | "copy" | "show";

const FAILED_STEP: Record<ExportStep, string> = {
  export: "Couldn't export this meeting",
  save: "Couldn't save the file",
  copy: "Couldn't copy the transcript",
  show: "Couldn't show the file in its folder",
};

// A failure as one sentence: what could not be done, then the core's reason
// without its "IO error" prefix, its first letter lowered unless it starts a
// name, and a full stop at the end.
export function exportFailureText(step: ExportStep, failure: unknown): string {
  let reason = String(failure instanceof Error ? failure.message : failure).trim();
  reason = reason.replace(/^(Error|IO error):\s*/, "");
  if (reason === "") return `${FAILED_STEP[step]}.`;
  if (/^[A-Z][a-z]/.test(reason) && !/^(Corvane|Database)\b/.test(reason)) {
    reason = reason[0]!.toLowerCase() + reason.slice(1);
  }
  return `${FAILED_STEP[step]}: ${reason}${/[.!?]$/.test(reason) ? "" : "."}`;
}
