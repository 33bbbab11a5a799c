// Reading answers that arrive in pieces: lines of JSON (Ollama) and
// server-sent events (OpenAI, Anthropic). A piece of the network stream may
// end anywhere, inside a line or a character; these keep the unfinished rest
// for the next piece.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::ai {

// Splits a stream into its lines, without their line feeds (nor a carriage
// return before one). Empty lines are skipped.
class LineSplitter {
 public:
  std::vector<std::string> feed(std::string_view piece);
  // What followed the last line feed, when the stream ended without one.
  std::string rest() { return std::exchange(partial_, std::string()); }

 private:
  std::string partial_;
};

struct ServerSentEvent {
  std::string event;  // "message" when the event names none
  std::string data;   // its data lines joined by line feeds
};

// The events of a text/event-stream: fields up to a blank line make one
// event; comments and unknown fields are ignored.
class EventStreamReader {
 public:
  std::vector<ServerSentEvent> feed(std::string_view piece);

 private:
  void take_line(std::string_view line, std::vector<ServerSentEvent>& done);

  std::string partial_;
  ServerSentEvent current_;
  bool has_data_ = false;
};

}  // namespace corvane::ai
