// Runs on the caller's thread (a long command's task). Each database call
// takes the lock alone; none is held while the model answers.
#include "ai/questions.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "ai/citations.h"
#include "ai/context_window.h"
#include "ai/provider_choice.h"
#include "ai/summarize_meeting.h"
#include "db/json_forms.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

// How many matching segments are looked at: more than any window holds
// with their neighbours.
constexpr std::int64_t kMatchesInOneMeeting = 200;
// Fewer matches are asked for across all meetings, because each one costs a segments_around query
// and may add a meeting header.
constexpr std::int64_t kMatchesInAllMeetings = 60;

// The answer is later read by citations_in, so the bracketed time form asked for here is what that
// function gets to parse.
constexpr std::string_view kOneMeetingInstructions =
    "You answer questions about one meeting, using only its summary and transcript given below. Each transcript "
    "line starts with the time it was said, in square brackets, then the speaker.\n"
    "\n"
    "Rules:\n"
    "- Use only what the summary and the transcript say: no outside knowledge and no guesses.\n"
    "- If they do not contain the answer, say plainly that the transcript does not say, and stop there.\n"
    "- After each statement, cite the line it comes from by its time exactly as the line shows it, in square "
    "brackets, for example [03:15] or [1:02:03].\n"
    "- Answer briefly: a few sentences or a short list, in plain text without headings.\n"
    "- Answer in the language of the question.";

// Used whenever several_meetings is set, which ask_all_meetings always does; the M-prefixed marks
// come from meeting_mark on each line.
constexpr std::string_view kSeveralMeetingsInstructions =
    "You answer questions about a person's past meetings, using only the passages of their transcripts given "
    "below. Each line starts with the meeting and the time it was said, in square brackets (for example "
    "[M12 03:15]), then the speaker.\n"
    "\n"
    "Rules:\n"
    "- Use only what the passages say: no outside knowledge and no guesses.\n"
    "- If they do not contain the answer, say plainly that the transcripts do not say, and stop there.\n"
    "- After each statement, cite the line it comes from by its meeting and time exactly as the line shows "
    "them, in square brackets, for example [M12 03:15] or [M7 1:02:03]; name the meeting by its title when "
    "that helps.\n"
    "- Answer briefly: a few sentences or a short list, in plain text without headings.\n"
    "- Answer in the language of the question.";

// Goes before the material only when only_passages is set, and room_for_lines always reserves its
// cost.
constexpr std::string_view kOnlyPassagesNote =
    "Only the passages of the transcript that hold words of the question are given, with the lines around them "
    "(\"…\" marks lines left out); the rest of the meeting is not here.";

// The answer as it grows: told at most every kInterval, not per word.
class AnswerStream {
 public:
  AnswerStream(std::int64_t question_id, const OnAnswerText& on_text) : question_id_(question_id), on_text_(on_text) {}
  // Every piece is appended, but on_text_ is called only when 100 ms or more have passed since the
  // last call. The last pieces may therefore never be reported here; answer takes the full text
  // from the completed answer.
  void operator()(std::size_t, std::string_view piece) {
    so_far_ += piece;
    auto now = std::chrono::steady_clock::now();
    if (!on_text_ || now - last_told_ < kInterval) return;
    last_told_ = now;
    on_text_(question_id_, so_far_);
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{100};
  std::int64_t question_id_;
  // A reference to the caller's callback, so a stream must not outlive the on_text it was given.
  const OnAnswerText& on_text_;
  std::string so_far_;
  std::chrono::steady_clock::time_point last_told_{};
};

// Trims only space, tab, CR and LF from both ends, then checks UTF-8, then counts characters
// rather than bytes. Example: "  why?\n" becomes "why?", and a question made only of blanks is
// refused.
Result<std::string> checked_question(std::string_view question) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t begin = question.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return fail(AppError::general("Type a question first"));
  std::string text(question.substr(begin, question.find_last_not_of(kBlanks) - begin + 1));
  if (!util::is_valid_utf8(text)) return fail(AppError::general("The question must be valid UTF-8"));
  if (util::count_characters(text) > kMaxQuestionCharacters) {
    return fail(AppError::general("A question can have at most 1000 characters"));
  }
  return text;
}

AppError window_too_small() {
  return AppError::general(
      "The model's context window is too small to answer from this meeting; choose a model with a larger window "
      "or raise the ai_max_context setting");
}

// What the lines may cost: the window less the request around them.
Result<std::size_t> room_for_lines(const ChatModel& model, QuestionContext context) {
  // The context is taken by value and only_passages is forced on, so the note's cost is reserved
  // even when the whole transcript later fits. The material at this point holds the title and
  // summary, so what remains is for transcript lines alone. Example: an 8192-token window with a
  // 1500-token fixed request leaves 6692.
  context.only_passages = true;
  std::size_t fixed = request_token_bound(build_question_request(context));
  std::size_t window = model.window();
  if (fixed >= window) return fail(window_too_small());
  return window - fixed;
}

std::vector<std::size_t> costs_of(const std::vector<std::string>& lines) {
  std::vector<std::size_t> costs;
  costs.reserve(lines.size());
  // The extra 1 pays for the line feed that lines_with_gaps adds after each line.
  for (const std::string& line : lines) costs.push_back(token_bound(line) + 1);
  return costs;
}

// Empty when the meeting has no summary. Key points and decisions are stored JSON arrays of
// strings, and each non-empty one becomes a headed list of bullets.
std::string summary_text(const std::optional<db::SummaryRow>& summary) {
  if (!summary) return {};
  std::string text = "Summary:\n" + summary->summary + "\n";
  for (const auto& [heading, stored] :
       {std::pair{"Key points", &summary->key_points}, std::pair{"Decisions", &summary->decisions}}) {
    Json items = db::string_array_or_empty(*stored);
    if (items.empty()) continue;
    text += std::string(heading) + ":\n";
    for (const Json& item : items) text += "- " + item.get<std::string>() + "\n";
  }
  return text + "\n";
}

std::string lines_with_gaps(const std::vector<std::string>& lines, const std::vector<std::size_t>& chosen) {
  std::string text;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0 && chosen[i] != chosen[i - 1] + 1) text += "…\n";
    text += lines[chosen[i]] + "\n";
  }
  return text;
}

// Stores the question, asks, and completes or removes the row.
Result<db::QuestionRow> answer(db::Database& db, const ChosenModel& chosen, std::optional<std::int64_t> meeting_id,
                               const std::string& question, const LlmRequest& request,
                               const std::vector<std::int64_t>& sent, const OnAnswerText& on_text) {
  // The row is inserted before asking so its id can tag the streamed text. On a failed answer or a
  // failed completion it is deleted again, and a failed delete is ignored so that the first error
  // is the one returned.
  CORVANE_TRY(question_id, db.insert_question(meeting_id, question));
  AnswerStream stream(question_id, on_text);
  auto answered = chosen.chat->complete(request, std::ref(stream));
  if (!answered) {
    (void)db.delete_question(question_id);
    return fail(answered.error());
  }
  db::QuestionRow row{
      question_id,     meeting_id,   question, answered->text, citations_in(answered->text, meeting_id, sent),
      chosen.provider, chosen.model, {}};
  if (auto stored = db.complete_question(row); !stored) {
    (void)db.delete_question(question_id);
    return fail(stored.error());
  }
  return row;
}

// The transcript's lines that go: all when they fit, else those around the
// matches of the question.
Result<std::string> one_meeting_lines(db::Database& db, std::int64_t meeting_id,
                                      const std::vector<db::TranscriptSegment>& segments, QuestionContext& context,
                                      std::size_t room) {
  std::vector<std::string> lines;
  // transcript_lines gives one line per segment, in order, so a segment's index in segments is its
  // line's index here.
  for (const TranscriptLine& line : transcript_lines(segments)) lines.push_back(timed_line(line));
  std::vector<std::size_t> costs = costs_of(lines);
  std::size_t total = 0;
  for (std::size_t cost : costs) total += cost;
  std::vector<std::size_t> all(lines.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (total <= room) return lines_with_gaps(lines, all);

  // Too long to send whole: up to kMatchesInOneMeeting ranked segments are mapped from segment id
  // to line index, best first. Matches not among this meeting's segments are dropped.
  CORVANE_TRY(matches, db.rank_segments(meeting_id, context.question, kMatchesInOneMeeting));
  std::map<std::int64_t, std::size_t> index_of;
  for (std::size_t i = 0; i < segments.size(); ++i) index_of[segments[i].id] = i;
  std::vector<std::size_t> matched;
  for (const db::SegmentMatch& match : matches) {
    if (auto found = index_of.find(match.segment_id); found != index_of.end()) matched.push_back(found->second);
  }
  std::vector<std::size_t> chosen = select_lines(costs, matched, room, kNeighbourLines);
  // Empty when nothing matched or when no match's block of neighbours fits the room.
  if (chosen.empty()) {
    return fail(AppError::general(
        "This meeting is too long for the model to read whole, and no part of it holds the words of the question; "
        "ask with words that were said in the meeting"));
  }
  // This switches both the note and the heading the caller adds; room_for_lines has already
  // reserved the note's cost.
  context.only_passages = true;
  return lines_with_gaps(lines, chosen);
}

// What a meeting's header line may cost, at most.
constexpr std::size_t kMeetingHeaderTokens = 120;

struct ChosenPassages {
  std::map<std::int64_t, std::map<std::int64_t, std::string>> lines;  // meeting → start_ms → line
  std::vector<std::int64_t> meetings;                                 // in the order their best passage ranked
};

// Around each best match, while the lines fit.
Result<ChosenPassages> passages_of_all_meetings(db::Database& db, const std::vector<db::SegmentMatch>& matches,
                                                std::size_t room) {
  // Greedy, best match first. Each match brings the neighbouring segments not yet taken, plus the
  // header allowance when its meeting is new. If that passes the room the match is skipped, but
  // later, cheaper ones may still fit. A match already taken as a neighbour is skipped outright.
  ChosenPassages chosen;
  std::set<std::int64_t> taken;
  std::size_t used = 0;
  for (const db::SegmentMatch& match : matches) {
    if (taken.contains(match.segment_id)) continue;
    CORVANE_TRY(around, db.segments_around(match.segment_id, static_cast<std::int64_t>(kNeighbourLines)));
    std::vector<std::pair<const db::TranscriptSegment*, std::string>> fresh;
    std::size_t cost = 0;
    for (const auto& segment : around) {
      if (taken.contains(segment.id)) continue;
      TranscriptLine line = transcript_lines({segment}).front();
      // Each line is the meeting mark followed by "[speaker] content". The pointer into `around`
      // is used only within this iteration, while `around` lives.
      fresh.emplace_back(&segment, meeting_mark(segment.meeting_id, segment.start_ms) + " " + line.text);
      cost += token_bound(fresh.back().second) + 1;
    }
    bool new_meeting = !chosen.lines.contains(match.meeting_id);
    if (new_meeting) cost += kMeetingHeaderTokens;
    if (used + cost > room) continue;
    used += cost;
    // A meeting is listed once, at the rank of its first passage that fit; passages_text follows
    // this order.
    if (new_meeting) chosen.meetings.push_back(match.meeting_id);
    for (auto& [segment, text] : fresh) {
      taken.insert(segment->id);
      chosen.lines[segment->meeting_id][segment->start_ms] = std::move(text);
    }
  }
  return chosen;
}

Result<std::string> passages_text(db::Database& db, const ChosenPassages& chosen) {
  std::string text;
  // Meetings appear in ranking order, and each meeting's lines in start-time order because the
  // inner map is keyed by start_ms. A meeting that get_meeting does not find still appears, as
  // "Untitled meeting" with no time.
  for (std::int64_t meeting_id : chosen.meetings) {
    CORVANE_TRY(meeting, db.get_meeting(meeting_id));
    std::string title = meeting && meeting->title ? *meeting->title : "Untitled meeting";
    std::string when = meeting ? meeting->created_at + " UTC" : std::string();
    text += "Meeting M" + std::to_string(meeting_id);
    text += ": \"" + title + "\", recorded ";
    text += when + "\n";
    for (const auto& [start_ms, line] : chosen.lines.at(meeting_id)) {
      text += line;
      text += '\n';
    }
    text += "\n";
  }
  return text;
}

}  // namespace

std::vector<std::size_t> select_lines(const std::vector<std::size_t>& costs,
                                      const std::vector<std::size_t>& matched_best_first, std::size_t budget,
                                      std::size_t neighbours) {
  std::set<std::size_t> chosen;
  std::size_t used = 0;
  for (std::size_t match : matched_best_first) {
    if (match >= costs.size()) continue;
    // Each match takes a block of lines clamped at both ends, and only lines not yet chosen count
    // toward its cost, so overlapping blocks are not paid for twice. Example: 10 lines and 2
    // neighbours: match 1 takes 0 to 3, match 9 takes 7 to 9. With no costs every match is skipped
    // above, so costs.size() - 1 cannot wrap.
    std::size_t first = match > neighbours ? match - neighbours : 0;
    std::size_t last = std::min(match + neighbours, costs.size() - 1);
    std::size_t cost = 0;
    for (std::size_t i = first; i <= last; ++i) cost += chosen.contains(i) ? 0 : costs[i];
    if (used + cost > budget) continue;
    used += cost;
    for (std::size_t i = first; i <= last; ++i) chosen.insert(i);
  }
  // The set returns the indices sorted, which is transcript order.
  return {chosen.begin(), chosen.end()};
}

LlmRequest build_question_request(const QuestionContext& context) {
  // The user message is the optional note, then the material, with the question last. json_answer
  // is false because the answer is prose.
  std::string system(context.several_meetings ? kSeveralMeetingsInstructions : kOneMeetingInstructions);
  std::string user;
  if (context.only_passages) user += std::string(kOnlyPassagesNote) + "\n\n";
  user += context.material;
  user += "\nQuestion: " + context.question;
  return LlmRequest{std::move(system), std::move(user), /*json_answer=*/false};
}

Result<db::QuestionRow> ask_meeting(db::SettingsStore& settings, db::Database& db, std::int64_t meeting_id,
                                    std::string_view question, const OnAnswerText& on_text) {
  CORVANE_TRY(text, checked_question(question));
  CORVANE_TRY(meeting, db.get_meeting(meeting_id));
  if (!meeting) return fail(AppError::general("Meeting not found"));
  CORVANE_TRY(segments, db.get_transcript_segments(meeting_id));
  if (segments.empty()) return fail(AppError::general("This meeting has no transcript to ask about"));
  CORVANE_TRY(summary, db.get_summary(meeting_id));
  CORVANE_TRY(chosen, choose_model(settings));

  // Starts as one meeting with the whole transcript. Title and summary go into the material before
  // room_for_lines, so their cost comes out of the room.
  QuestionContext context{text, {}, false, false};
  context.material = "Meeting: " + meeting->title.value_or("Untitled meeting") + "\n\n" + summary_text(summary);
  CORVANE_TRY(room, room_for_lines(*chosen.chat, context));
  CORVANE_TRY(lines, one_meeting_lines(db, meeting_id, segments, context, room));
  context.material += (context.only_passages ? "Transcript passages:\n" : "Transcript:\n") + lines;
  return answer(db, chosen, meeting_id, text, build_question_request(context), {meeting_id}, on_text);
}

Result<db::QuestionRow> ask_all_meetings(db::SettingsStore& settings, db::Database& db, std::string_view question,
                                         const OnAnswerText& on_text) {
  CORVANE_TRY(text, checked_question(question));
  // Matching comes first, so a question with no matching words fails before any setting is read or
  // any model is built.
  CORVANE_TRY(matches, db.rank_segments(std::nullopt, text, kMatchesInAllMeetings));
  if (matches.empty()) return fail(AppError::general("No meeting's transcript holds the words of this question"));
  CORVANE_TRY(chosen_model, choose_model(settings));

  QuestionContext context{text, {}, true, true};
  CORVANE_TRY(room, room_for_lines(*chosen_model.chat, context));
  CORVANE_TRY(chosen, passages_of_all_meetings(db, matches, room));
  // No meeting was chosen, so not even the best passage with its header fit the room.
  if (chosen.meetings.empty()) return fail(window_too_small());
  CORVANE_TRY(material, passages_text(db, chosen));
  context.material = std::move(material);
  // chosen.meetings gives citations_in only the meetings whose lines were sent, not every meeting
  // that matched.
  return answer(db, chosen_model, std::nullopt, text, build_question_request(context), chosen.meetings, on_text);
}

}  // namespace corvane::ai
