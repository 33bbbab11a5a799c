// The few wizard texts that name macOS things. Elsewhere the permissions are
// the sound server's, there is no dock and no Cmd+M, so the words change.

export function isMacPlatform(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes("Mac");
}

export interface WizardPlatformText {
  permissionsHeading: string;
  permissionsText: string;
  systemAudioTitle: string;
  refreshHint: string;
  overlayHints: [string, string, string];
}

const MAC: WizardPlatformText = {
  permissionsHeading: "Grant macOS permissions",
  permissionsText: "Corvane needs microphone and screen/system audio permissions to capture meetings.",
  systemAudioTitle: "Screen & System Audio",
  refreshHint: "We automatically re-check when you return from System Settings.",
  overlayHints: [
    "Minimize the main window (Cmd+M) and the overlay appears.",
    "Close the main window (red button) to hide it and keep overlay-only mode.",
    "Click the Corvane dock icon anytime to bring the main window back.",
  ],
};

const OTHER: WizardPlatformText = {
  permissionsHeading: "Check audio access",
  permissionsText: "Corvane needs your microphone and your computer's audio output to capture meetings.",
  systemAudioTitle: "System Audio",
  refreshHint: "We automatically re-check when you return from the sound settings.",
  overlayHints: [
    "Minimize the main window and the overlay appears.",
    "Close the main window to hide it and keep overlay-only mode.",
    "Launch Corvane again anytime to bring the main window back.",
  ],
};

export function wizardPlatformText(userAgent?: string): WizardPlatformText {
  return isMacPlatform(userAgent) ? MAC : OTHER;
}
