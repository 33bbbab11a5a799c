// Runs on the caller's thread; the model calls are the caller's too. No lock.
#include "ai/summary_in_parts.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/context_window.h"
#include "ai/part_notes.h"
#include "ai/prompts.h"

namespace corvane::ai {

namespace {

// Each round of combining at least halves the notes of a long meeting; a
// round that cannot shrink them fails, so this only bounds a runaway.
constexpr int kMostCombiningRounds = 8;
// The widest part number a header may carry, for the cost of the headers.
constexpr std::size_t kWidestPartNumber = 99999;

AppError window_too_small(std::size_t window) {
  return AppError::general(
      fmt::format("The model's context window ({} tokens) is too small to summarise even one part of this meeting; "
                  "choose a model with a larger window or raise the ai_max_context setting",
                  window));
}

// Joins texts[first, end) with single line feeds and no trailing one; an empty range gives an
// empty string.
std::string joined(const std::vector<std::string>& texts, std::size_t first, std::size_t end) {
  std::string text;
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) text += '\n';
    text += texts[i];
  }
  return text;
}

// What one request of the plan does: reports its start and the answer as it
// grows, and keeps the largest window any request was given.
class Requests {
 public:
  Requests(const ChatModel& model, const OnSummaryProgress& on_progress) : model_(model), on_progress_(on_progress) {}

  // Reports the start of the request with received_chars 0, then reports again on each received
  // piece with the running count, keeping the same stage and part numbers. Only a successful
  // answer can raise the kept context_tokens.
  Result<std::string> send(const LlmRequest& request, SummaryProgress progress) {
    report(progress);
    auto answer = model_.complete(request, [&](std::size_t received, std::string_view) {
      progress.received_chars = received;
      report(progress);
    });
    if (!answer) return fail(answer.error());
    context_tokens_ = std::max(context_tokens_, answer->context_tokens);
    return std::move(answer->text);
  }
  std::size_t context_tokens() const { return context_tokens_; }

 private:
  void report(const SummaryProgress& progress) const {
    if (on_progress_) on_progress_(progress);
  }

  const ChatModel& model_;
  const OnSummaryProgress& on_progress_;
  std::size_t context_tokens_ = 0;
};

// The room a request leaves for its variable text, given its fixed wrapping.
std::optional<std::size_t> room_for_text(std::size_t window, const LlmRequest& empty_request) {
  std::size_t fixed = request_token_bound(empty_request);
  if (fixed >= window) return std::nullopt;
  return window - fixed;
}

std::vector<std::size_t> costs_of(const std::vector<std::string>& texts) {
  std::vector<std::size_t> costs;
  costs.reserve(texts.size());
  for (const std::string& text : texts) costs.push_back(token_bound(text) + 1);  // and its line feed
  return costs;
}

Result<std::vector<PartNotes>> notes_of_parts(Requests& requests, const std::vector<TranscriptLine>& lines,
                                              std::size_t window, std::string_view language) {
  // The fixed cost is measured with the widest part numbers, so the room holds for every header
  // whatever the part count turns out to be.
  auto room = room_for_text(window, build_part_request("", kWidestPartNumber, kWidestPartNumber, language));
  if (!room) return fail(window_too_small(window));
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  // Parts carry timed lines, unlike the single-request prompt in summarize_transcript.
  for (const TranscriptLine& line : lines) texts.push_back(timed_line(line));
  auto ranges = split_into_parts(costs_of(texts), *room, kOverlapLines);
  // A failed split is reported as a window too small for this meeting.
  if (!ranges) return fail(window_too_small(window));

  std::vector<PartNotes> notes;
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const LineRange& range = (*ranges)[i];
    CORVANE_TRY(answer, requests.send(
                            build_part_request(joined(texts, range.first, range.end), i + 1, ranges->size(), language),
                            {SummaryProgress::Stage::Part, i + 1, ranges->size(), 0}));
    CORVANE_TRY(part, parse_part_notes(answer));
    // Each part's notes record their own 1-based number as both first and last part, so combined
    // notes can later record the span they cover.
    part.first_part = part.last_part = i + 1;
    notes.push_back(std::move(part));
  }
  return notes;
}

std::vector<std::string> formatted(const std::vector<PartNotes>& notes) {
  std::vector<std::string> texts;
  texts.reserve(notes.size());
  for (const PartNotes& part : notes) texts.push_back(format_notes(part));
  return texts;
}

// One round: groups of consecutive notes that fit one request, each group of
// two or more combined into one set of notes.
Result<std::vector<PartNotes>> combine_round(Requests& requests, const std::vector<PartNotes>& notes,
                                             std::size_t window, std::string_view language) {
  auto room = room_for_text(window, build_combine_request("", language));
  if (!room) return fail(window_too_small(window));
  std::vector<std::string> texts = formatted(notes);
  auto groups = split_into_parts(costs_of(texts), *room, /*overlap=*/0);
  // A split that leaves as many groups as there are notes would combine nothing, so it fails
  // instead of looping. Example: 6 notes grouped 2+2+2 go on as 3.
  if (!groups || groups->size() == notes.size()) return fail(window_too_small(window));

  std::vector<PartNotes> combined;
  for (std::size_t i = 0; i < groups->size(); ++i) {
    const LineRange& group = (*groups)[i];
    // A group of one note passes on unchanged, with no request.
    if (group.end - group.first == 1) {
      combined.push_back(notes[group.first]);
      continue;
    }
    CORVANE_TRY(answer, requests.send(build_combine_request(joined(texts, group.first, group.end), language),
                                      {SummaryProgress::Stage::Combining, i + 1, groups->size(), 0}));
    CORVANE_TRY(part, parse_part_notes(answer));
    // Combined notes span from the first note's first part to the last note's last part; notes for
    // parts 1–2 and 3 become 1–3.
    part.first_part = notes[group.first].first_part;
    part.last_part = notes[group.end - 1].last_part;
    combined.push_back(std::move(part));
  }
  return combined;
}

Result<WrittenSummary> summarize_in_parts(Requests& requests, const std::vector<TranscriptLine>& lines,
                                          std::size_t window, std::string_view language) {
  CORVANE_TRY(notes, notes_of_parts(requests, lines, window, language));
  std::size_t parts = notes.size();
  LlmRequest merge = build_merge_request(joined(formatted(notes), 0, notes.size()), language);
  // Combines until the merge request fits the window, at most kMostCombiningRounds times. parts
  // stays the count of original parts, and that is the count that progress and the result report.
  for (int round = 0; request_token_bound(merge) > window; ++round) {
    if (round == kMostCombiningRounds) return fail(window_too_small(window));
    CORVANE_TRY(fewer, combine_round(requests, notes, window, language));
    notes = std::move(fewer);
    merge = build_merge_request(joined(formatted(notes), 0, notes.size()), language);
  }
  CORVANE_TRY(answer, requests.send(merge, {SummaryProgress::Stage::Writing, parts, parts, 0}));
  CORVANE_TRY(response, parse_llm_response(answer));
  return WrittenSummary{std::move(response), requests.context_tokens(), parts};
}

}  // namespace

std::string_view stage_name(SummaryProgress::Stage stage) {
  switch (stage) {
    case SummaryProgress::Stage::Part: return "part";
    case SummaryProgress::Stage::Combining: return "combining";
    case SummaryProgress::Stage::Writing: return "writing";
  }
  // Reached only for a Stage value outside the three enumerators.
  return "writing";
}

Result<WrittenSummary> summarize_transcript(const ChatModel& model, const std::vector<TranscriptLine>& lines,
                                            std::string_view language, const OnSummaryProgress& on_progress) {
  Requests requests(model, on_progress);
  std::size_t window = model.window();
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const TranscriptLine& line : lines) texts.push_back(line.text);
  // The whole transcript is tried first as one prompt of untimed lines. Only when its bound passes
  // the window is it split, and the window read here sizes every request of the split.
  LlmRequest whole = build_prompt(joined(texts, 0, texts.size()), language);
  if (request_token_bound(whole) > window) return summarize_in_parts(requests, lines, window, language);
  CORVANE_TRY(answer, requests.send(whole, {SummaryProgress::Stage::Writing, 1, 1, 0}));
  CORVANE_TRY(response, parse_llm_response(answer));
  return WrittenSummary{std::move(response), requests.context_tokens(), 1};
}

}  // namespace corvane::ai
