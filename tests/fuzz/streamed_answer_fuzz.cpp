// A language model's streamed answer: any bytes, cut anywhere, split into
// lines and server-sent events, and every line or event read as Ollama,
// OpenAI or Anthropic send them, or refused with a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/anthropic.h"
#include "ai/ollama.h"
#include "ai/openai.h"
#include "ai/stream_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first third and the rest arrive as two pieces.
  corvane::ai::LineSplitter lines;
  auto read = lines.feed(bytes.substr(0, size / 3));
  auto more = lines.feed(bytes.substr(size / 3));
  read.insert(read.end(), more.begin(), more.end());
  read.push_back(lines.rest());
  for (const auto& line : read) (void)corvane::ai::read_ollama_chat_line(line);

  corvane::ai::EventStreamReader events;
  auto sent = events.feed(bytes.substr(0, size / 3));
  auto later = events.feed(bytes.substr(size / 3));
  sent.insert(sent.end(), later.begin(), later.end());
  for (const auto& event : sent) {
    (void)corvane::ai::read_openai_stream_event(event.data);
    (void)corvane::ai::read_anthropic_stream_event(event.event, event.data);
  }
  return 0;
}
