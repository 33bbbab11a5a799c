// Pure functions over the pieces given; no thread or lock of their own.
#include "ai/stream_reading.h"

#include <utility>

namespace corvane::ai {

namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Calls `take` with each whole line of `partial` + `piece`, and keeps the rest.
template <class Take>
void split_lines(std::string& partial, std::string_view piece, Take&& take) {
  // partial keeps whatever follows the last line feed, and erasing up to start leaves exactly that
  // for the next feed. A piece that ends between CR and LF still works, because the CR is removed
  // only once its LF arrives.
  partial += piece;
  std::size_t start = 0;
  for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
    take(without_carriage_return(std::string_view(partial).substr(start, end - start)));
  }
  partial.erase(0, start);
}

}  // namespace

std::vector<std::string> LineSplitter::feed(std::string_view piece) {
  std::vector<std::string> lines;
  split_lines(partial_, piece, [&](std::string_view line) {
    if (!line.empty()) lines.emplace_back(line);
  });
  return lines;
}

std::vector<ServerSentEvent> EventStreamReader::feed(std::string_view piece) {
  std::vector<ServerSentEvent> done;
  split_lines(partial_, piece, [&](std::string_view line) { take_line(line, done); });
  return done;
}

void EventStreamReader::take_line(std::string_view line, std::vector<ServerSentEvent>& done) {
  // A blank line ends the event, but an event without any data line is dropped even when it named
  // an event. Either way the fields start afresh.
  if (line.empty()) {
    if (has_data_) {
      if (current_.event.empty()) current_.event = "message";
      done.push_back(std::exchange(current_, ServerSentEvent()));
    }
    current_ = ServerSentEvent();
    has_data_ = false;
    return;
  }
  if (line.starts_with(':')) return;
  std::size_t colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  // A line without a colon is a field with an empty value. Only one space after the colon is
  // removed, and successive data lines are joined by line feeds.
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "event") {
    current_.event = value;
  } else if (field == "data") {
    if (has_data_) current_.data += '\n';
    current_.data += value;
    has_data_ = true;
  }
}

}  // namespace corvane::ai
