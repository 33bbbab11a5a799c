import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "./styles/base.css";
import "./styles/main.css";
import "./styles/meetings.css";
import "./styles/overlay.css";
import "./styles/setup.css";
import "./styles/onboarding.css";
import "./styles/settings.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MainApp } from "./main/MainApp";
import { OverlayApp } from "./overlay/OverlayApp";
import { isOverlayMode } from "./theme";

const root = document.getElementById("root")!;
const overlay = isOverlayMode();

// The overlay window is transparent: only the pill should be visible.
if (overlay) {
  for (const element of [document.documentElement, document.body]) element.classList.add("overlay-mode");
  for (const element of [document.documentElement, document.body, root]) element.style.background = "transparent";
}

createRoot(root).render(<StrictMode>{overlay ? <OverlayApp /> : <MainApp />}</StrictMode>);
