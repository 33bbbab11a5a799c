/*
 * Pins the two summarisation system prompts byte for byte and checks how build_prompt picks one by
 * language and wraps the transcript into the user message. The shape checks give readable failures
 * for size, line count and key lines, while the fingerprint catches any other edit.
 */
#include "ai/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvane::ai {
namespace {

// Splits on every newline, so n newlines give n+1 pieces and a trailing newline yields a final
// empty piece.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// FNV-1a over the bytes: any change to a prompt, even one that keeps its
// length, changes this.
std::uint64_t fingerprint(std::string_view text) {
  // Starts from the fixed offset basis and multiplies after each xor; the unsigned multiply wraps
  // on overflow, which the hash depends on.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

TEST(Prompts, TextsHaveTheirExactShape) {
  struct Case {
    std::string_view text;
    std::size_t bytes;
    std::string_view first_line;
    std::string_view sixth_line;
    std::string_view last_line;
  };
  const Case cases[] = {
      {kEnglishPrompt, 783,
       "You are a meeting summarization assistant. Analyze the transcript and produce a JSON object with exactly "
       "this schema:",
       R"(  "key_points": ["point 1", "point 2", ...],)", "- Keep language concise and professional."},
      {kPortuguesePrompt, 835,
       "Voce e um assistente de resumo de reunioes. Analise a transcricao e produza um objeto JSON com exatamente "
       "este esquema:",
       R"(  "key_points": ["ponto 1", "ponto 2", ...],)", "- Mantenha a linguagem concisa e profissional."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.size(), c.bytes);
    auto lines = lines_of(c.text);
    // Each prompt has exactly 19 lines, with blank lines at indices 1 and 11, no trailing spaces
    // and only ASCII bytes.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[5], c.sixth_line);
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[18], c.last_line);
    for (auto line : lines) EXPECT_FALSE(line.ends_with(' ')) << line;
    EXPECT_TRUE(std::ranges::all_of(c.text, [](unsigned char b) { return b < 0x80; }));
  }
  // A failure prints the actual value in hex, so an intended prompt change can update the
  // constant.
  EXPECT_EQ(fingerprint(kEnglishPrompt), 0x0847d907907346d1u) << std::hex << fingerprint(kEnglishPrompt);
  EXPECT_EQ(fingerprint(kPortuguesePrompt), 0xd28683ae0a5f9714u) << std::hex << fingerprint(kPortuguesePrompt);
}

// Only a case-sensitive pt prefix picks Portuguese; upper case, a leading space or a bare p fall
// back to English.
TEST(Prompts, PortugueseOnlyForLanguagesStartingWithLowerCasePt) {
  const std::pair<std::string_view, bool> cases[] = {
      {"pt", true}, {"pt-BR", true}, {"pt_PT", true}, {"ptx", true}, {"PT", false},  {"Pt", false},
      {"p", false}, {"en", false},   {"es", false},   {"", false},   {" pt", false},
  };
  for (auto [language, portuguese] : cases) {
    EXPECT_EQ(build_prompt("t", language).system_prompt, portuguese ? kPortuguesePrompt : kEnglishPrompt)
        << "language '" << language << "'";
  }
}

TEST(Prompts, UserMessageCarriesTheTranscriptUnchanged) {
  // The transcript follows a fixed header and a blank line with its spaces and blank lines kept
  // byte for byte, and the language does not change the header.
  EXPECT_EQ(build_prompt("", "en").user_message, "Meeting transcript:\n\n");
  EXPECT_EQ(build_prompt("[You] Hi \n\n[Other] ok ", "pt").user_message,
            "Meeting transcript:\n\n[You] Hi \n\n[Other] ok ");
}

}  // namespace
}  // namespace corvane::ai
