// Ollama's streamed pull progress: any bytes split into lines, and any line
// read as progress or refused with a fault; percentages stay within 0..100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/ollama_pull.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvane::ai::PullLineSplitter splitter;
  // The first half and the rest arrive as two chunks.
  auto lines = splitter.feed(bytes.substr(0, size / 2));
  auto more = splitter.feed(bytes.substr(size / 2));
  lines.insert(lines.end(), more.begin(), more.end());
  lines.emplace_back(bytes);
  for (const auto& line : lines) {
    auto progress = corvane::ai::read_pull_line(line);
    if (!progress || !*progress) continue;
    if ((*progress)->percent < 0 || (*progress)->percent > 100) std::abort();
    (void)corvane::ai::pull_event("tiny", **progress).dump(-1, ' ', false, corvane::Json::error_handler_t::replace);
  }
  return 0;
}
