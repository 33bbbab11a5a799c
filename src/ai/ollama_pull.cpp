/*
 * Downloads a model through Ollama's /api/pull and reports its progress as events. pull_model
 * posts the request and reads the streamed reply chunk by chunk. PullLineSplitter cuts the chunks
 * into lines, keeping a partial line until a later chunk ends it. read_pull_line turns each line
 * into a PullProgress, and pull_event shapes that as the JSON of each "ollama-pull-progress"
 * event. A closing event at 100 percent follows the end of the stream.
 */
#include "ai/ollama_pull.h"

#include <chrono>
#include <cmath>

#include "ai/endpoints.h"
#include "platform/http.h"
#include "util/utf8.h"

namespace corvane::ai {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Drops the library's bracketed exception id before the first "] ", leaving only the readable
// reason.
std::string parse_fault(const Json::exception& error) {
  std::string_view text = error.what();
  if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

std::vector<std::string> PullLineSplitter::feed(std::string_view chunk) {
  // Text after the last line feed stays in `pending_` for the next call. With "ab\ncd" pending,
  // "ab" is returned and "cd" is kept. A trailing '\r' stays on the line and is trimmed later.
  pending_ += util::decode_utf8_lossy(chunk);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
    lines.emplace_back(pending_, start, end - start);
    start = end + 1;
  }
  pending_.erase(0, start);
  return lines;
}

int pull_percent(const Json& line, bool done) {
  auto total = line.find("total");
  auto completed = line.find("completed");
  if (total != line.end() && completed != line.end() && total->is_number_unsigned() &&
      completed->is_number_unsigned() && total->get<std::uint64_t>() != 0) {
    // Completed 512 of total 2048 gives 25. A completed count above the total is capped at 100.
    double ratio =
        static_cast<double>(completed->get<std::uint64_t>()) / static_cast<double>(total->get<std::uint64_t>()) * 100.0;
    return static_cast<int>(std::min(std::round(ratio), 100.0));
  }
  // Without two unsigned counts and a nonzero total, the line only says whether the pull has
  // finished.
  return done ? 100 : 0;
}

Result<std::optional<PullProgress>> read_pull_line(std::string_view line) {
  line = trim(line);
  // Blank lines, such as an empty line between two line feeds, produce no event.
  if (line.empty()) return std::optional<PullProgress>();
  Json value;
  try {
    value = Json::parse(line);
  } catch (const Json::exception& error) {
    return fail(AppError::general("Failed to parse Ollama pull event: " + parse_fault(error)));
  }
  // A JSON value that is not an object is reported as generic progress rather than failing the
  // pull.
  if (!value.is_object()) return PullProgress{false, 0, "Pulling model"};

  // Only a string `error` stops the pull. An `error` of any other type is ignored.
  if (auto error = value.find("error"); error != value.end() && error->is_string()) {
    return fail(AppError::general("Ollama pull error: " + error->get<std::string>()));
  }
  PullProgress progress;
  auto status = value.find("status");
  progress.status = status != value.end() && status->is_string() ? status->get<std::string>() : "Pulling model";
  auto done = value.find("done");
  progress.done = done != value.end() && done->is_boolean() && done->get<bool>();
  progress.percent = pull_percent(value, progress.done);
  return progress;
}

Json pull_event(std::string_view model, const PullProgress& progress) {
  return Json{{"done", progress.done}, {"model", model}, {"percent", progress.percent}, {"status", progress.status}};
}

namespace {
// Ollama writes a line only when the pull's state changes, and checks the
// digest of a model of many gigabytes without a word; longer than that, the
// server is stuck.
constexpr std::chrono::milliseconds kPullStallTimeout = std::chrono::minutes(5);
}  // namespace

std::string pull_request_body(std::string_view model) {
  // The replace handler stops a model name with invalid UTF-8 from throwing during serialization.
  return Json{{"model", model}, {"stream", true}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Status pull_model(std::string_view model, protocol::EventSink& events) {
  auto request = platform::post_json_request(ollama_base_url() + "/api/pull", pull_request_body(model));
  request.stall_timeout = kPullStallTimeout;
  auto response = platform::send_http(request);
  if (!response) return fail(AppError::general("Failed to request Ollama pull: " + response.error()));
  if (!response->is_success()) {
    // A body that cannot be read leaves the failure message without detail.
    std::string body = util::decode_utf8_lossy(response->read_all().value_or(std::string()));
    return fail(AppError::general("Ollama pull failed (" + response->status_text() + "): " + body));
  }

  PullLineSplitter splitter;
  while (true) {
    auto chunk = response->next_chunk();
    if (!chunk) return fail(AppError::general("Ollama pull stream error: " + chunk.error()));
    // An empty chunk marks the end of the stream.
    if (!*chunk) break;
    for (const std::string& line : splitter.feed(**chunk)) {
      // One unreadable line or server error ends the whole pull with that failure.
      CORVANE_TRY(progress, read_pull_line(line));
      if (progress) events.emit("ollama-pull-progress", pull_event(model, *progress));
    }
  }
  // Text after the last line feed is not a complete line and is dropped.
  events.emit("ollama-pull-progress", pull_event(model, {true, 100, "Completed"}));
  // The closing event at 100 percent is sent whenever the stream ends without an error, whether or
  // not a line said it was done.
  return {};
}

}  // namespace corvane::ai
