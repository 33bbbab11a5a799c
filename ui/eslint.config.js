// ESLint over the page (TypeScript, with type information), its scripts and
// the end-to-end tests. `npm run lint` runs it from the repository's root so
// that tests/e2e lies inside ESLint's base folder; the patterns start with
// `**/` so they match from there as well as from ui/ (where editors run it).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const PAGE = ["**/src/**/*.{ts,tsx}", "**/vite.config.ts"];
const PAGE_TESTS = ["**/src/**/*.test.{ts,tsx}", "**/src/test/**"];
const NODE_SCRIPTS = ["**/scripts/*.mjs", "**/tests/e2e/*.mjs"];

export default tseslint.config(
  { ignores: ["**/dist/", "**/node_modules/"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  {
    files: PAGE,
    extends: [tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      "react-hooks/exhaustive-deps": "error",
      // The rules below serve the React Compiler, which the page does not
      // use. Handlers are kept in a ref written during render so that an
      // effect or listener calls the latest one without re-subscribing, and
      // an effect resets a view's state when its subject changes.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/incompatible-library": "off",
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
