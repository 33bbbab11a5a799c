// Questions answered from what was said: of one meeting (its transcript and
// summary) or of all of them (the segments that best match the question).
// The answer is prose that cites the moments it comes from (see
// citations.h) and says so when the transcript does not hold the answer.
// A transcript too long for the model's window is not cut silently: the
// lines that hold the question's words, with their neighbours, are sent,
// and the request says that only those are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.h"
#include "db/connection.h"
#include "db/settings_store.h"

namespace corvane::ai {

// Lines sent on either side of each line that holds the question's words.
inline constexpr std::size_t kNeighbourLines = 2;
inline constexpr std::size_t kMaxQuestionCharacters = 1000;

// The answer so far, at most a few times a second while it is written.
using OnAnswerText = std::function<void(std::int64_t question_id, const std::string& so_far)>;

// Asks the configured model; the question is stored as it is asked and
// completed with its answer, or deleted when the answer fails. Runs on the
// caller's thread; the database lock is taken per call, never across the
// model's.
Result<db::QuestionRow> ask_meeting(db::SettingsStore& settings, db::Database& db, std::int64_t meeting_id,
                                    std::string_view question, const OnAnswerText& on_text = {});
Result<db::QuestionRow> ask_all_meetings(db::SettingsStore& settings, db::Database& db, std::string_view question,
                                         const OnAnswerText& on_text = {});

// Which lines go when all cannot: around each matched line (best first),
// `neighbours` lines either side, while their cost fits `budget`; in
// transcript order.
std::vector<std::size_t> select_lines(const std::vector<std::size_t>& costs,
                                      const std::vector<std::size_t>& matched_best_first, std::size_t budget,
                                      std::size_t neighbours);

// The request for a question about one meeting, or (`meetings` > 1 or no
// meeting) about several.
struct QuestionContext {
  std::string question;
  std::string material;  // the summary and the lines, as the model reads them
  bool several_meetings = false;
  bool only_passages = false;  // not the whole transcript
};
LlmRequest build_question_request(const QuestionContext& context);

}  // namespace corvane::ai
