// Summary templates: what a summary is asked to look for in one kind of
// meeting. The answer keeps the summary's one schema whatever the template;
// a template adds instructions to the request. The built-in ones are part
// of the program (General is the plain summary prompt); the user's own are
// rows of the database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "db/connection.h"
#include "db/setting_defaults.h"
#include "db/settings_store.h"

namespace corvane::ai {

// The setting naming the template summaries use unless asked otherwise.
inline constexpr std::string_view kDefaultTemplateSetting = db::setting::kSummaryTemplateId.key;
inline constexpr std::int64_t kGeneralTemplateId = 1;
inline constexpr std::size_t kMaxTemplateNameCharacters = 80;
inline constexpr std::size_t kMaxTemplateInstructionCharacters = 4000;

struct SummaryTemplate {
  std::int64_t id = 0;
  std::optional<std::string> builtin;  // the built-in's key
  std::string name;
  std::string instructions;
  bool hidden = false;
};

// What save_summary_template is given: no id makes a new template.
struct TemplateEdit {
  std::optional<std::int64_t> id;
  std::string name;
  std::string instructions;
  std::optional<bool> hidden;
};

// All templates, built-in first, hidden ones included.
Result<std::vector<SummaryTemplate>> list_templates(db::Database& db);
// Stores a new template or changes one of the user's; of a built-in, only
// whether it is hidden changes ("Built-in templates cannot be changed" when
// its name or instructions differ).
Result<SummaryTemplate> save_template(db::Database& db, const TemplateEdit& edit);
// Deletes one of the user's templates; summaries it made keep its name.
Status delete_template(db::Database& db, std::int64_t id);

// The template a summary uses: the one asked for ("Template not found" when
// there is none), else the default of the settings when it exists and is
// not hidden, else General.
Result<SummaryTemplate> template_for_summary(db::Database& db, db::SettingsStore& settings,
                                             std::optional<std::int64_t> asked);

// What the template adds to the summary's instructions; empty for General.
std::string template_addition(const SummaryTemplate& chosen);

// The model with the template's addition at the end of every request's
// instructions, its window smaller by what the addition takes, so that a
// summary in parts sizes its parts to leave room for it.
std::unique_ptr<ChatModel> with_addition(const ChatModel& model, std::string addition);

}  // namespace corvane::ai
