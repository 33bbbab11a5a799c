/*
 * Provides fake model servers built on LoopbackHttpServer. OllamaStandIn reports a context length
 * on /api/show, lists installed_ on /api/tags and streams NDJSON lines from /api/chat.
 * CloudStandIn, depending on Kind, streams either "data:" chunks ending in [DONE] or named events,
 * and checks API keys on /v1/models. Both build their text with model_answer(), which echoes the
 * kMarkers words found in the prompt, so tests can see what reached the model. speech() makes long
 * transcripts with markers at the start, middle and end.
 */
#include "support/model_stand_ins.h"

#include <algorithm>
#include <sstream>

namespace corvane::testing {

namespace {

// Window used by chat() when the request sends no num_ctx.
constexpr std::size_t kOllamaDefaultWindow = 2048;
constexpr std::size_t kPieceSize = 16;

// The marker words among `words`, each once, in the order first seen.
std::vector<std::string> markers_in(const std::vector<std::string>& words) {
  // Matches markers as substrings of words. A word holding several markers adds them in kMarkers
  // order.
  std::vector<std::string> seen;
  for (const std::string& word : words) {
    for (std::string_view marker : kMarkers) {
      if (word.find(marker) != std::string::npos && std::ranges::find(seen, marker) == seen.end()) {
        seen.emplace_back(marker);
      }
    }
  }
  return seen;
}

// Notes are wanted when the user text opens as a transcript part, or when the system text asks to
// combine parts.
bool asks_for_notes(std::string_view system, std::string_view user) {
  return user.starts_with("Meeting transcript, part") || system.find("Combine them") != std::string_view::npos;
}

// A question's answer: each line read that holds a marker or a word of five
// or more letters of the question, cited by the mark that starts the line;
// none: the transcript does not say.
std::string question_answer(std::string_view user) {
  // 11 is the length of "\nQuestion: ", so the question is the text after its last occurrence and
  // only lines before it are searched.
  std::size_t asked = user.rfind("\nQuestion: ");
  std::vector<std::string> words = words_of(user.substr(asked + 11));
  // Words under five letters are dropped and every marker is added, so a line holding a marker is
  // also cited.
  std::erase_if(words, [](const std::string& word) { return word.size() < 5; });
  for (std::string_view marker : kMarkers) words.emplace_back(marker);
  std::string answer;
  std::istringstream lines{std::string(user.substr(0, asked))};
  for (std::string line; std::getline(lines, line);) {
    // Only lines of the form "[mark] text" count; the mark runs up to and including the first "]".
    if (!line.starts_with('[') || line.find(']') == std::string::npos) continue;
    std::string mark = line.substr(0, line.find(']') + 1);
    for (std::string word : words) {
      std::erase_if(word, [](char c) { return c == '?' || c == ','; });
      // The search starts after the mark, and only the first matching word per line is cited. For
      // the question "What about budget?" and the line "[a] budget talk", the answer is "They
      // spoke of budget [a].".
      if (line.find(word, mark.size()) == std::string::npos) continue;
      answer += (answer.empty() ? "" : " ") + ("They spoke of " + word + " " + mark + ".");
      break;
    }
  }
  return answer.empty() ? "The transcript does not say." : answer;
}

// What the model answers to what it read.
std::string model_answer(std::string_view system, const std::vector<std::string>& user_words, std::string_view user) {
  // A question is checked first, then a notes request; anything else gets the summary schema.
  if (user.find("\nQuestion: ") != std::string_view::npos) return question_answer(user);
  auto seen = markers_in(user_words);
  if (asks_for_notes(system, user)) {
    Json points = Json::array();
    for (const auto& marker : seen) points.push_back({{"time", "00:00"}, {"text", marker}});
    return Json{{"summary", "Notes of a part."},
                {"key_points", points},
                {"decisions", Json::array()},
                {"action_items", Json::array()}}
        .dump();
  }
  std::string summary;
  for (const auto& marker : seen) summary += (summary.empty() ? "" : " ") + marker;
  return Json{{"title", "Stand-in"},
              {"summary", summary},
              {"key_points", seen},
              {"decisions", Json::array()},
              {"action_items", Json::array()}}
      .dump();
}

std::vector<std::string> pieces_of(const std::string& text) { return split_into_pieces(text, kPieceSize); }

// One server-sent event: an event line, a data line with compact JSON, then a blank line.
std::string event(std::string_view name, const Json& data) {
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace

// Chunked framing sends each NDJSON line or SSE event as its own HTTP chunk.
CannedResponse streamed_answer(std::vector<std::string> chunks, std::string content_type) {
  CannedResponse response;
  response.headers = {{"Content-Type", std::move(content_type)}};
  response.chunks = std::move(chunks);
  response.framing = CannedResponse::Framing::Chunked;
  return response;
}

std::vector<std::string> words_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// For 2 minutes there are 300 words in 20 segments of 15 words, alternating "You" and "Other",
// with start values 6000 apart.
std::vector<SpokenSegment> speech(int minutes) {
  static const char* const kWords[] = {"so",    "we",   "need", "to",     "check", "the",  "numbers", "for",
                                       "next",  "week", "and",  "then",   "talk",  "with", "the",     "team",
                                       "about", "it",   "okay", "sounds", "good",  "yes"};
  constexpr std::size_t kWordsPerSegment = 15;
  std::size_t total = static_cast<std::size_t>(minutes) * 150;
  std::vector<SpokenSegment> segments;
  for (std::size_t i = 0; i < total; ++i) {
    if (i % kWordsPerSegment == 0) {
      std::size_t index = i / kWordsPerSegment;
      segments.push_back({static_cast<std::int64_t>(index) * 6000, index % 2 ? "Other" : "You", ""});
    }
    std::string& content = segments.back().content;
    if (!content.empty()) content += ' ';
    // Word 0 is "opening", word total/2 (150 here) is "halfway" and the last word is "closing";
    // all others cycle through kWords.
    content += i == 0           ? "opening"
               : i == total / 2 ? "halfway"
               : i == total - 1 ? "closing"
                                : kWords[i % std::size(kWords)];
  }
  return segments;
}

OllamaStandIn::OllamaStandIn(std::size_t model_window) {
  Json info{{"general.architecture", "llama"}, {"llama.context_length", model_window}};
  // The reply is built once, so the window reported is fixed at construction.
  server_.on("POST", "/api/show", CannedResponse::json(200, Json{{"model_info", info}}.dump()));
  server_.on("POST", "/api/chat", [this](const RecordedRequest& request) { return chat(request); });
  // installed_ is read on each request, so changes made later show up in the next listing.
  server_.on("GET", "/api/tags", [this](const RecordedRequest&) {
    Json models = Json::array();
    for (const auto& name : installed_) models.push_back({{"name", name}, {"model", name}});
    return CannedResponse::json(200, Json{{"models", models}}.dump());
  });
}

std::size_t OllamaStandIn::show_requests() const {
  // Counts recorded requests whose path is exactly /api/show.
  return static_cast<std::size_t>(std::ranges::count(server_.requests(), "/api/show", &RecordedRequest::path));
}

std::vector<Json> OllamaStandIn::chat_bodies() const {
  std::vector<Json> bodies;
  for (const auto& request : server_.requests()) {
    if (request.path == "/api/chat") bodies.push_back(Json::parse(request.body));
  }
  return bodies;
}

CannedResponse OllamaStandIn::chat(const RecordedRequest& request) const {
  Json body = Json::parse(request.body);
  std::size_t window = kOllamaDefaultWindow;
  // num_ctx is read only when "options" is present, defaulting to 2048.
  if (body.contains("options")) window = body["options"].value("num_ctx", kOllamaDefaultWindow);
  std::string system = body["messages"][0]["content"];
  std::string user = body["messages"][1]["content"];
  auto system_words = words_of(system);
  auto user_words = words_of(user);
  // The server keeps the end of a prompt longer than its window: the system
  // part goes first, then the start of the user part.
  std::size_t kept = std::min(system_words.size() + user_words.size(), window);
  // With window 2048, 100 system words and 3000 user words: kept is 2048, and seen holds the last
  // 2048 user words.
  std::size_t user_kept = std::min(user_words.size(), kept);
  std::vector<std::string> seen(user_words.end() - static_cast<std::ptrdiff_t>(user_kept), user_words.end());
  // A model whose instructions were cut off answers as it pleases: here, in
  // the summary's schema.
  bool whole = kept == system_words.size() + user_words.size();
  // When the prompt was not whole, the system and user texts are passed as empty, so neither a
  // question nor notes are detected. The answer is the summary schema built from the markers that
  // survived.
  std::string answer = model_answer(whole ? system : "", seen, whole ? user : "");

  std::vector<std::string> lines;
  for (const std::string& piece : pieces_of(answer)) {
    lines.push_back(Json{{"model", body["model"]},
                         {"created_at", "2025-06-01T10:00:00Z"},
                         {"message", {{"role", "assistant"}, {"content", piece}}},
                         {"done", false}}
                        .dump() +
                    "\n");
  }
  // The final line has empty content and done true. prompt_eval_count is kept, or window - 1 when
  // report_full_ is set.
  lines.push_back(Json{{"model", body["model"]},
                       {"created_at", "2025-06-01T10:00:01Z"},
                       {"message", {{"role", "assistant"}, {"content", ""}}},
                       {"done_reason", "stop"},
                       {"done", true},
                       {"prompt_eval_count", report_full_ ? window - 1 : kept},
                       {"eval_count", 40}}
                      .dump() +
                  "\n");
  return streamed_answer(std::move(lines), "application/x-ndjson");
}

CloudStandIn::CloudStandIn(Kind kind, std::size_t window) : kind_(kind), window_(window) {
  server_.on("POST", kind == Kind::OpenAi ? "/v1/chat/completions" : "/v1/messages",
             [this](const RecordedRequest& request) { return answer(request); });
  server_.on("GET", "/v1/models", [this](const RecordedRequest& request) { return models(request); });
}

std::vector<Json> CloudStandIn::bodies() const {
  std::vector<Json> bodies;
  for (const auto& request : server_.requests()) {
    if (request.method == "POST") bodies.push_back(Json::parse(request.body));
  }
  return bodies;
}

CannedResponse CloudStandIn::models(const RecordedRequest& request) const {
  // Kind::OpenAi takes the key from Authorization after "Bearer "; the other kind reads x-api-key.
  // Any other key gets 401 with the key echoed back.
  auto sent = kind_ == Kind::OpenAi ? request.header("Authorization") : request.header("x-api-key");
  std::string key = sent.value_or("");
  if (kind_ == Kind::OpenAi && key.starts_with("Bearer ")) key = key.substr(7);
  if (key == kAcceptedKey) {
    return CannedResponse::json(200, R"({"data":[{"id":"stand-in-model","object":"model"}],"object":"list"})");
  }
  return CannedResponse::json(401, Json{{"error", {{"message", "Incorrect API key provided: " + key}}}}.dump());
}

CannedResponse CloudStandIn::answer(const RecordedRequest& request) const {
  Json body = Json::parse(request.body);
  // Kind::OpenAi carries the system text as messages[0] and the user text as messages[1]; the
  // other kind has a top-level "system" and the user text in messages[0].
  std::string system = kind_ == Kind::OpenAi ? body["messages"][0]["content"] : body["system"];
  std::string user = body["messages"][kind_ == Kind::OpenAi ? 1 : 0]["content"];
  auto user_words = words_of(user);
  // Unlike chat(), a prompt over the window is refused with 400 rather than cut.
  if (words_of(system).size() + user_words.size() > window_) {
    return CannedResponse::json(400, R"({"error":{"message":"This model's maximum context length is exceeded"}})");
  }
  std::string text = model_answer(system, user_words, user);
  std::vector<std::string> events;
  if (kind_ == Kind::OpenAi) {
    for (const std::string& piece : pieces_of(text)) {
      events.push_back("data: " +
                       Json{{"object", "chat.completion.chunk"},
                            {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}}
                           .dump() +
                       "\n\n");
    }
    // The OpenAi stream ends with the [DONE] line.
    events.emplace_back("data: [DONE]\n\n");
  } else {
    events.push_back(event("message_start", {{"type", "message_start"}, {"message", {{"role", "assistant"}}}}));
    events.push_back(
        event("content_block_start",
              {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
    // A lone comment line between events, which clients have to skip.
    events.emplace_back(": a comment line, as keep-alives are\n\n");
    for (const std::string& piece : pieces_of(text)) {
      events.push_back(
          event("content_block_delta",
                {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
    }
    events.push_back(event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
    events.push_back(event("message_stop", {{"type", "message_stop"}}));
  }
  return streamed_answer(std::move(events), "text/event-stream");
}

}  // namespace corvane::testing
