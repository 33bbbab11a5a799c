// Pulling a model into the local Ollama server: the streamed progress lines
// and how each becomes an "ollama-pull-progress" event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/events.h"
#include "util/error.h"
#include "util/json.h"

namespace corvane::ai {

// Splits a byte stream into lines. Each chunk is decoded on its own (a
// character split between two chunks becomes replacement characters); the
// line feed ends a line and is dropped; text after the last line feed waits
// for the next chunk.
class PullLineSplitter {
 public:
  std::vector<std::string> feed(std::string_view chunk);

 private:
  std::string pending_;
};

struct PullProgress {
  bool done = false;
  int percent = 0;
  std::string status;
};

// The progress of one step: completed ÷ total × 100 rounded half away from
// zero and capped at 100, when both are non-negative integers and total is
// not 0; otherwise 100 when done and 0 when not.
int pull_percent(const Json& line, bool done);

// One line of the stream: nullopt for a line that is empty once trimmed;
// "Failed to parse Ollama pull event: …" or "Ollama pull error: …" when the
// line is not JSON or reports an error.
Result<std::optional<PullProgress>> read_pull_line(std::string_view line);

// The event payload, keys in alphabetical order.
Json pull_event(std::string_view model, const PullProgress& progress);

// The request body: {"model":…,"stream":true}.
std::string pull_request_body(std::string_view model);

// Asks the Ollama server to pull `model` and reports every progress line as
// an "ollama-pull-progress" event, then a final "Completed" one. Returns when
// the server ends the stream, or with the first failure (no final event
// then). Runs on the caller's task.
Status pull_model(std::string_view model, protocol::EventSink& events);

}  // namespace corvane::ai
