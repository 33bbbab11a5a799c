/*
 * Builds the JSON objects the commands return for Ollama status, an install result, a provider
 * check and a summary template. Each function copies the struct's fields under fixed keys.
 */
#include "ai/json_forms.h"

namespace corvane::ai {

Json to_json(const OllamaStatus& status) { return Json{{"available", status.available}, {"models", status.models}}; }

Json to_json(const OllamaInstallResult& result) {
  return Json{
      {"installed", result.installed}, {"requires_manual", result.requires_manual}, {"message", result.message}};
}

Json to_json(const ProviderCheck& check) { return Json{{"ok", check.ok}, {"message", check.message}}; }

Json to_json(const SummaryTemplate& chosen) {
  // "builtin" says only whether the template has a built-in entry at all, not what that entry
  // holds.
  return Json{{"id", chosen.id},
              {"name", chosen.name},
              {"instructions", chosen.instructions},
              {"builtin", chosen.builtin.has_value()},
              {"hidden", chosen.hidden}};
}

}  // namespace corvane::ai
