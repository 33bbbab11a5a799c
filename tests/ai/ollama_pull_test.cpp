/*
 * Checks how one line of Ollama's streamed pull output becomes progress, a skipped line or an
 * error. It also checks how PullLineSplitter cuts a chunked byte stream into lines, and the JSON
 * bodies built for the pull request and for pull events. read_pull_line returns a result whose
 * success holds an optional progress. The outer test catches error reports and parse failures; the
 * inner one is empty for blank lines.
 */
#include "ai/ollama_pull.h"

#include <gtest/gtest.h>

namespace corvane::ai {
namespace {

TEST(OllamaPull, PercentOfAStep) {
  struct Case {
    std::string_view line;
    int percent;
  };
  // Percent is completed over total, rounded to the nearest whole with halves going up: 1 of 8 is
  // 12.5 and gives 13, while 1 of 16 is 6.25 and gives 6. It is held at 100 when completed exceeds
  // total, and the two largest 64-bit values still give 100. A missing, zero, negative or
  // non-integer total or completed reads as 0 unless done is true, which gives 100 even beside
  // string numbers.
  const Case cases[] = {
      {R"({"total":1000,"completed":333})", 33},
      {R"({"total":8,"completed":1})", 13},  // 12.5 rounds away from zero
      {R"({"total":16,"completed":1})", 6},  // 6.25
      {R"({"total":1000,"completed":999})", 100},
      {R"({"total":1000,"completed":0})", 0},
      {R"({"total":10,"completed":25})", 100},
      {R"({"total":18446744073709551615,"completed":18446744073709551615})", 100},
      {R"({"status":"pulling manifest"})", 0},
      {R"({"status":"success","done":true})", 100},
      {R"({"total":0,"completed":0})", 0},
      {R"({"total":0,"completed":0,"done":true})", 100},
      {R"({"total":100})", 0},
      {R"({"completed":5})", 0},
      {R"({"total":-100,"completed":5})", 0},
      {R"({"total":100,"completed":-5})", 0},
      {R"({"total":100.0,"completed":5})", 0},
      {R"({"total":"100","completed":"5","done":true})", 100},
  };
  for (const auto& c : cases) {
    auto progress = read_pull_line(c.line);
    // Every case here must read as progress, not as a skipped line or an error.
    ASSERT_TRUE(progress && *progress) << c.line;
    EXPECT_EQ((*progress)->percent, c.percent) << c.line;
  }
}

TEST(OllamaPull, LinesBecomeProgressOrFaults) {
  auto read = [](std::string_view line) { return read_pull_line(line); };

  // Empty or whitespace-only lines are skipped rather than reported, including a lone carriage
  // return such as a CRLF stream leaves behind.
  for (std::string_view blank : {"", "   ", "\r", "\t \r"}) {
    auto skipped = read(blank);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(*skipped) << "'" << blank << "'";
  }

  // Spaces around the object are tolerated and extra fields such as digest are ignored; 673125792
  // of 2019377376 is 33.3 and gives 33.
  auto layer =
      read(R"(  {"status":"pulling 6a0746a1ec1a","digest":"sha256:6a07","total":2019377376,"completed":673125792}  )");
  ASSERT_TRUE(layer && *layer);
  EXPECT_EQ((*layer)->status, "pulling 6a0746a1ec1a");
  EXPECT_FALSE((*layer)->done);
  EXPECT_EQ((*layer)->percent, 33);

  // A done that is not a boolean is not taken as done. A missing or non-string status, or JSON
  // that is not an object at all, falls back to the text Pulling model.
  auto nameless = read(R"({"done":"yes"})");
  EXPECT_EQ((*nameless)->status, "Pulling model");
  EXPECT_FALSE((*nameless)->done);
  EXPECT_EQ((*read(R"({"status":7})"))->status, "Pulling model");
  EXPECT_EQ((*read("[1,2]"))->status, "Pulling model");
  // An error that is not a text is not an error report.
  EXPECT_TRUE(read(R"({"error":{"code":1},"status":"x"})"));

  // Only a string error field ends the read as a failure, and its message puts a fixed prefix
  // before the server's text.
  auto error = read(R"({"error":"pull model manifest: file does not exist"})");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "Ollama pull error: pull model manifest: file does not exist");

  // Truncated JSON is a parse failure that carries the parser's own message after the prefix.
  auto broken = read(R"({"status":"pulling)");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("Failed to parse Ollama pull event: parse error at line 1"))
      << broken.error().display();
}

TEST(OllamaPull, StreamIsSplitIntoLinesChunkByChunk) {
  // The splitter keeps the unfinished tail between feeds and returns only complete lines, without
  // the newline. A trailing carriage return stays on its line, and two newlines in a row give an
  // empty string.
  PullLineSplitter splitter;
  EXPECT_EQ(splitter.feed(R"({"status":"pull)"), std::vector<std::string>{});
  EXPECT_EQ(splitter.feed("ing manifest\"}\n{\"a\":1}\r\n\n{\"b\""),
            (std::vector<std::string>{R"({"status":"pulling manifest"})", "{\"a\":1}\r", ""}));
  EXPECT_EQ(splitter.feed(":2}\n"), std::vector<std::string>{"{\"b\":2}"});
  // "é" split between two chunks: each half becomes a replacement character.
  EXPECT_EQ(splitter.feed("{\"s\":\"caf\xC3"), std::vector<std::string>{});
  // Text after the last newline, here rest, stays buffered and is not returned.
  EXPECT_EQ(splitter.feed("\xA9\"}\nrest"), std::vector<std::string>{"{\"s\":\"caf\xEF\xBF\xBD\xEF\xBF\xBD\"}"});
}

TEST(OllamaPull, EventAndRequestBodies) {
  // Keys come out in alphabetical order, as the expected strings show, and the pull request body
  // asks for a streamed answer.
  EXPECT_EQ(pull_event("llama3.2", {false, 33, "pulling abc"}).dump(),
            R"({"done":false,"model":"llama3.2","percent":33,"status":"pulling abc"})");
  EXPECT_EQ(pull_event("m", {true, 100, "Completed"}).dump(),
            R"({"done":true,"model":"m","percent":100,"status":"Completed"})");
  EXPECT_EQ(pull_request_body("qwen2.5:0.5b"), R"({"model":"qwen2.5:0.5b","stream":true})");
}

}  // namespace
}  // namespace corvane::ai
