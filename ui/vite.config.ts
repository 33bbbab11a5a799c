/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The page is served from the app's own scheme (corvane://app/), so every
// asset is addressed from the root and nothing comes from another origin.
// JSX goes through esbuild's automatic runtime; no Babel pass is needed.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: process.env.CORVANE_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // WebKitGTK 2.40 (Debian 12) and later.
    target: "safari15",
    reportCompressedSize: false,
  },
  test: {
    // Stored times are UTC; one fixed zone keeps the expected local texts
    // ("9:00 AM", "Today") the same on every machine.
    env: { TZ: "UTC" },
    environment: "happy-dom",
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
