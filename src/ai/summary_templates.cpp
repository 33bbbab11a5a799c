// Runs on the caller's thread; each database call takes the lock alone.
#include "ai/summary_templates.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "ai/context_window.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

// A template defined in the program. Its key is what a database row stores in its builtin field,
// and from_row looks the entry up by that key.
struct Builtin {
  std::string_view key;
  std::string_view name;
  std::string_view instructions;
};

// The text of the built-in templates. A row naming one of these keys takes its name and
// instructions from here, not from the database, so a change to this table reaches every stored
// built-in the next time it is read.
constexpr std::array kBuiltins = {
    Builtin{"general", "General",
            "The standard summary of any meeting: title, overview, key points, decisions and action items."},
    Builtin{"one-to-one", "One-to-one",
            "A one-to-one between two people. In the overview, say how the person is doing and what is on their "
            "mind. Key points: wins, concerns, feedback given in either direction and career or growth topics. "
            "Decisions: agreements the two reached. Action items: what each of the two promised, with who."},
    Builtin{"stand-up", "Stand-up",
            "A team stand-up. Key points: for each person, what they did, what they will do next and what "
            "blocks them, one point per person, starting with their name. Decisions: changes of plan agreed. "
            "Action items: blockers someone took on and follow-ups agreed, with who."},
    Builtin{"interview", "Interview",
            "An interview with a candidate or an expert. In the overview, say who was interviewed and for what. "
            "Key points: the questions asked and the substance of each answer, the strengths and doubts that "
            "came up. Decisions: any verdict or next step agreed. Action items: follow-ups, with who."},
    Builtin{"customer-call", "Customer call",
            "A call with a customer. In the overview, say who the customer is and why they called. Key points: "
            "their needs, problems, objections, questions and any pricing, dates or numbers mentioned. "
            "Decisions: commitments made on either side. Action items: follow-ups promised to the customer and "
            "by the customer, with who."},
    Builtin{"lecture", "Lecture",
            "A lecture or talk. In the overview, say what the subject was and its main argument. Key points: the "
            "concepts taught, definitions, examples and conclusions, in the order given. Decisions: usually none. "
            "Action items: assignments, readings or deadlines announced."},
};

// A linear search by key. It returns nullptr when no entry has the key, for example a row whose
// builtin key is not in the table.
const Builtin* find_builtin(std::string_view key) {
  auto found = std::ranges::find(kBuiltins, key, &Builtin::key);
  return found == kBuiltins.end() ? nullptr : &*found;
}

// For a built-in whose key is known, the program's name and instructions replace the row's text. A
// built-in with an unknown key keeps the row's text. The id and the hidden flag always come from
// the row.
SummaryTemplate from_row(db::SummaryTemplateRow row) {
  SummaryTemplate read{row.id, std::move(row.builtin), std::move(row.name), std::move(row.instructions), row.hidden};
  if (read.builtin) {
    if (const Builtin* builtin = find_builtin(*read.builtin)) {
      read.name = builtin->name;
      read.instructions = builtin->instructions;
    }
  }
  return read;
}

// Strips spaces, tabs, CR and LF from both ends; empty or all-blank text gives an empty view. For
// "  Stand-up\n", begin is 2 and the last non-blank index is 9, so the length is 8 and the result
// is "Stand-up".
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

struct CheckedText {
  std::string name;
  std::string instructions;
};

// Text is trimmed before the emptiness checks, so blank-only input counts as empty. The limits
// count characters, not bytes, and are checked only once both strings are known to be valid UTF-8.
Result<CheckedText> checked_text(const TemplateEdit& edit) {
  std::string name(trimmed(edit.name));
  std::string instructions(trimmed(edit.instructions));
  if (name.empty()) return fail(AppError::general("A template needs a name"));
  if (instructions.empty()) return fail(AppError::general("A template needs instructions"));
  if (!util::is_valid_utf8(name) || !util::is_valid_utf8(instructions)) {
    return fail(AppError::general("Template text must be valid UTF-8"));
  }
  if (util::count_characters(name) > kMaxTemplateNameCharacters) {
    return fail(AppError::general("A template name can have at most 80 characters"));
  }
  if (util::count_characters(instructions) > kMaxTemplateInstructionCharacters) {
    return fail(AppError::general("Template instructions can have at most 4000 characters"));
  }
  return CheckedText{std::move(name), std::move(instructions)};
}

// A database error passes through unchanged; a missing row becomes "Template not found".
Result<SummaryTemplate> find_template(db::Database& db, std::int64_t id) {
  CORVANE_TRY(row, db.get_summary_template(id));
  if (!row) return fail(AppError::general("Template not found"));
  return from_row(std::move(*row));
}

// When no change is asked, or the flag already has the asked value, nothing is written. Otherwise
// the database is updated and the returned copy mirrors it.
Result<SummaryTemplate> set_hidden(db::Database& db, SummaryTemplate chosen, std::optional<bool> hidden) {
  if (!hidden || *hidden == chosen.hidden) return chosen;
  CORVANE_CHECK(db.set_summary_template_hidden(chosen.id, *hidden));
  chosen.hidden = *hidden;
  return chosen;
}

// The comparison is against the program's text that from_row put in, after trimming the edit.
// Resubmitting a built-in unchanged, even with extra blanks around it, therefore only changes its
// hidden flag.
Result<SummaryTemplate> save_builtin(db::Database& db, SummaryTemplate builtin, const TemplateEdit& edit) {
  if (trimmed(edit.name) != builtin.name || trimmed(edit.instructions) != builtin.instructions) {
    return fail(AppError::general("Built-in templates cannot be changed"));
  }
  return set_hidden(db, std::move(builtin), edit.hidden);
}

// The whole string must be a decimal integer that fits in 64 bits. "12" gives 12, while "12a", "
// 12", "" and out-of-range text give nothing.
std::optional<std::int64_t> parsed_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return id;
}

// Holds the wrapped model by reference. For every request it appends the addition to the system
// prompt and reports a window reduced by the addition's token bound, floored at zero. With a
// window of 8000 and an addition of 300 tokens, it reports 7700.
class ModelWithAddition final : public ChatModel {
 public:
  ModelWithAddition(const ChatModel& model, std::string addition)
      : model_(model), addition_(std::move(addition)), addition_tokens_(token_bound(addition_)) {}
  std::size_t window() const override {
    std::size_t window = model_.window();
    return window > addition_tokens_ ? window - addition_tokens_ : 0;
  }
  Result<ChatAnswer> complete(const LlmRequest& request, const OnReceived& on_received) const override {
    LlmRequest added = request;
    added.system_prompt += addition_;
    return model_.complete(added, on_received);
  }

 private:
  // The wrapped model must outlive this wrapper and the pointer with_addition returns.
  const ChatModel& model_;
  std::string addition_;
  // Declared after addition_ so the constructor computes it from the moved-in text. Putting it
  // before addition_ would make the constructor read addition_ before it is set.
  std::size_t addition_tokens_;
};

}  // namespace

// Rows keep the order the database returns; each is converted through from_row.
Result<std::vector<SummaryTemplate>> list_templates(db::Database& db) {
  CORVANE_TRY(rows, db.list_summary_templates());
  std::vector<SummaryTemplate> templates;
  for (auto& row : rows) templates.push_back(from_row(std::move(row)));
  return templates;
}

// With an id, the template must exist first, and a built-in takes its own path that skips the text
// checks. A new template is inserted and then given its hidden flag as a separate write. An update
// re-reads the row so the result shows what was stored.
Result<SummaryTemplate> save_template(db::Database& db, const TemplateEdit& edit) {
  if (edit.id) {
    CORVANE_TRY(existing, find_template(db, *edit.id));
    if (existing.builtin) return save_builtin(db, std::move(existing), edit);
  }
  CORVANE_TRY(text, checked_text(edit));
  if (!edit.id) {
    CORVANE_TRY(row, db.insert_summary_template(text.name, text.instructions));
    return set_hidden(db, from_row(std::move(row)), edit.hidden);
  }
  CORVANE_CHECK(db.update_summary_template(*edit.id, text.name, text.instructions));
  CORVANE_TRY(saved, find_template(db, *edit.id));
  return set_hidden(db, std::move(saved), edit.hidden);
}

// An unknown id fails with "Template not found" and a built-in is refused; neither reaches the
// delete.
Status delete_template(db::Database& db, std::int64_t id) {
  CORVANE_TRY(existing, find_template(db, id));
  if (existing.builtin) return fail(AppError::general("Built-in templates can be hidden but not deleted"));
  CORVANE_CHECK(db.delete_summary_template(id));
  return {};
}

// An asked id is used even when hidden, and an unknown one fails without falling back. A default
// setting that is missing, not a number, names no row, or names a hidden template falls back to
// kGeneralTemplateId. Database errors propagate.
Result<SummaryTemplate> template_for_summary(db::Database& db, db::SettingsStore& settings,
                                             std::optional<std::int64_t> asked) {
  if (asked) return find_template(db, *asked);
  CORVANE_TRY(setting, settings.get(kDefaultTemplateSetting));
  if (auto id = parsed_id(setting)) {
    CORVANE_TRY(row, db.get_summary_template(*id));
    if (row && !row->hidden) return from_row(std::move(*row));
  }
  return find_template(db, kGeneralTemplateId);
}

// Only a built-in with key "general" gives empty text; a user template merely named General still
// gets an addition. The leading blank line sets the addition apart from the prompt it is appended
// to.
std::string template_addition(const SummaryTemplate& chosen) {
  if (chosen.builtin == "general") return {};
  return "\n\nThis meeting is summarised with the template \"" + chosen.name +
         "\". Follow its instructions for what to look for and what to emphasise, and still answer with exactly "
         "the JSON schema above:\n" +
         chosen.instructions;
}

std::unique_ptr<ChatModel> with_addition(const ChatModel& model, std::string addition) {
  return std::make_unique<ModelWithAddition>(model, std::move(addition));
}

}  // namespace corvane::ai
