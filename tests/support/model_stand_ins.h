// Loopback stand-ins for the three language-model services, streaming their
// answers as the real ones do. The "model" behind them reads the prompt as a
// list of words (one token per word) and answers with the marker words it
// saw (see kMarkers), in the schema the request asks for: a summary, or the
// notes of a part. So a test can tell which parts of a meeting reached it.
// Asked a question, it answers in prose, citing by its mark each line it
// read that holds a marker or a long word of the question.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_http_server.h"
#include "util/json.h"

namespace corvane::testing {

// Words a test transcript plants at the places it wants to see summarised.
inline constexpr std::string_view kMarkers[] = {"opening", "halfway", "closing"};

// A 200 response whose body is written chunk by chunk, as a streamed answer.
CannedResponse streamed_answer(std::vector<std::string> chunks, std::string content_type);

// The words of `text` split at white space.
std::vector<std::string> words_of(std::string_view text);

// A transcript of about 150 words a minute in turns of two speakers, one
// segment every 6 seconds, with "opening", "halfway" and "closing" as the
// first, middle and last words.
struct SpokenSegment {
  std::int64_t start_ms;
  std::string speaker;
  std::string content;
};
std::vector<SpokenSegment> speech(int minutes);

// Ollama: /api/tags lists the models installed (llama3.2:latest unless a
// test says otherwise); /api/show tells the model's window; /api/chat uses num_ctx (2,048
// when none is sent), keeps only the last num_ctx words of the prompt as the
// real server does, streams its answer as lines of JSON, and reports
// prompt_eval_count.
class OllamaStandIn {
 public:
  explicit OllamaStandIn(std::size_t model_window);
  // Reports a full window whatever it kept, as a server that cut would.
  void report_full_windows() { report_full_ = true; }
  // Before the first request.
  void set_installed(std::vector<std::string> models) { installed_ = std::move(models); }

  std::string base_url() const { return server_.base_url(); }
  std::size_t show_requests() const;
  std::vector<Json> chat_bodies() const;

 private:
  CannedResponse chat(const RecordedRequest& request) const;

  LoopbackHttpServer server_;
  bool report_full_ = false;
  std::vector<std::string> installed_{"llama3.2:latest"};
};

// OpenAI (/v1/chat/completions) or Anthropic (/v1/messages): answers
// streamed as server-sent events; a prompt of more words than `window`
// is refused with 400, as the real services refuse one over their window.
// GET /v1/models answers 200 to kAcceptedKey and 401 to any other key,
// quoting the key it refused as the real services do.
class CloudStandIn {
 public:
  enum class Kind { OpenAi, Anthropic };
  static constexpr std::string_view kAcceptedKey = "sk-stand-in-accepted-4242";
  CloudStandIn(Kind kind, std::size_t window);

  std::string base_url() const { return server_.base_url(); }
  // The bodies of the chat requests.
  std::vector<Json> bodies() const;

 private:
  CannedResponse answer(const RecordedRequest& request) const;
  CannedResponse models(const RecordedRequest& request) const;

  Kind kind_;
  std::size_t window_;
  LoopbackHttpServer server_;
};

}  // namespace corvane::testing
