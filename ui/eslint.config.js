// ESLint over the page (TypeScript, with type information), its scripts and
// the end-to-end tests. `npm run lint` runs it from the repository's root so
// that tests/e2e lies inside ESLint's base folder; the patterns start with
// `**/` so they match from there as well as from ui/ (where editors run it).
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// import.meta.dirname would need Node 20.11; Debian 12 ships Node 18.
const UI_DIR = dirname(fileURLToPath(import.meta.url));
const PAGE = ["**/src/**/*.{ts,tsx}", "**/vite.config.ts"];
const PAGE_TESTS = ["**/src/**/*.test.{ts,tsx}", "**/src/test/**"];
const NODE_SCRIPTS = ["**/eslint.config.js", "**/scripts/*.mjs", "**/tests/e2e/*.mjs"];

export default defineConfig(
  globalIgnores(["**/dist/", "**/node_modules/"]),
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  {
    files: PAGE,
    extends: [tseslint.configs.recommendedTypeChecked],
    plugins: { "react-hooks": reactHooks },
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: UI_DIR },
    },
    // The plugin's other rules check code for the React Compiler, which the
    // page does not use: they would double the time of a run, and flag the
    // handlers the page deliberately keeps in refs written during render.
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: PAGE_TESTS,
    rules: {
      // The desktop shell rejects a command with the core's error text, a
      // string; the stand-in shell and the tests' answers do the same.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // `await act(async () => …)` lets React finish the updates a resolved
      // promise starts, whether or not the callback awaits anything.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    files: NODE_SCRIPTS,
    languageOptions: { globals: globals.node },
  },
);
