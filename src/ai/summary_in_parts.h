// A summary of the whole meeting whatever its length: in one request when the
// transcript fits the model's window, else part by part (notes of each part,
// then one request that merges them), never by leaving part of it out.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "ai/chat_model.h"
#include "ai/transcript_parts.h"
#include "ai/types.h"

namespace corvane::ai {

// Lines repeated at the start of each part from the end of the one before.
inline constexpr std::size_t kOverlapLines = 3;

struct SummaryProgress {
  enum class Stage {
    Part,       // notes of part `part` of `parts`
    Combining,  // notes of several parts combined: group `part` of `parts`
    Writing,    // the summary itself; `parts` is the meeting's number of parts
  };
  Stage stage = Stage::Writing;
  std::size_t part = 1;
  std::size_t parts = 1;
  std::size_t received_chars = 0;
};
using OnSummaryProgress = std::function<void(const SummaryProgress&)>;

struct WrittenSummary {
  LlmResponse response;
  std::size_t context_tokens = 0;  // the largest window a request was given
  std::size_t parts = 1;           // 1 when the transcript went whole
};

// The summary of the transcript's lines; `on_progress` hears each request
// start and the answer grow. Runs on the caller's thread.
Result<WrittenSummary> summarize_transcript(const ChatModel& model, const std::vector<TranscriptLine>& lines,
                                            std::string_view language, const OnSummaryProgress& on_progress);

// "part", "combining", "writing".
std::string_view stage_name(SummaryProgress::Stage stage);

}  // namespace corvane::ai
