// Answers that arrive in pieces cut anywhere: lines of JSON and server-sent
// events read the same whatever the cuts.
#include "ai/stream_reading.h"

#include <gtest/gtest.h>

namespace corvane::ai {
namespace {

// Cuts the text into pieces of size bytes, the last one possibly shorter; a cut can fall inside a
// multi-byte character.
std::vector<std::string> cut_every(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.emplace_back(text.substr(at, size));
  return pieces;
}

TEST(StreamReading, LinesAreTheSameWhereverThePiecesAreCut) {
  // The result must match for every piece size, including cuts inside the CRLF and inside é.
  // Unlike PullLineSplitter, the carriage return is dropped and the empty line is not returned.
  // The unterminated last line stays in rest.
  constexpr std::string_view kStream = "{\"a\":\"é\"}\r\n\n{\"b\":2}\n{\"c\":3}";
  for (std::size_t size : {1u, 2u, 3u, 7u, 100u}) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& piece : cut_every(kStream, size)) {
      for (auto& line : splitter.feed(piece)) lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"{\"a\":\"é\"}", "{\"b\":2}"})) << size;
    EXPECT_EQ(splitter.rest(), "{\"c\":3}") << size;
  }
}

TEST(StreamReading, EventsAreTheSameWhereverThePiecesAreCut) {
  // Comment lines, blocks with no data and fields such as id and retry yield nothing of their own.
  // Data lines join with a newline, and a missing space after the colon is allowed. A nameless
  // event is message, and a block with no blank line after it is not emitted.
  constexpr std::string_view kStream =
      ": keep-alive\n\n"
      "event: content_block_delta\r\ndata: {\"x\":1}\r\n\r\n"
      "data: first\ndata:second\nid: 7\nretry: 10\n\n"
      "event: ping\n\n"
      "data: [DONE]\n\n"
      "data: unfinished";
  for (std::size_t size : {1u, 2u, 5u, 1000u}) {
    EventStreamReader reader;
    std::vector<ServerSentEvent> events;
    for (const auto& piece : cut_every(kStream, size)) {
      for (auto& event : reader.feed(piece)) events.push_back(std::move(event));
    }
    ASSERT_EQ(events.size(), 3u) << size;
    EXPECT_EQ(events[0].event, "content_block_delta");
    EXPECT_EQ(events[0].data, "{\"x\":1}");
    EXPECT_EQ(events[1].event, "message");
    EXPECT_EQ(events[1].data, "first\nsecond");
    EXPECT_EQ(events[2].data, "[DONE]");
  }
}

}  // namespace
}  // namespace corvane::ai
