// The token bound, the window asked for, and the signs of a cut prompt.
#include "ai/context_window.h"

#include <gtest/gtest.h>

namespace corvane::ai {
namespace {

// Each expected count is a hand count that errs high, so token_bound may overestimate but must
// never fall below it. The cases mix scripts, emoji, code and digits, where byte counts and
// character counts differ most.
TEST(TokenBound, NeverBelowAGenerousCountOfRealText) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t real_tokens;  // counted generously by hand
  };
  const Case cases[] = {
      {"English", "[You] Let's ship the release on Friday, after the review.", 16},
      {"English single letters", "a b c d e f g h i j", 10},
      {"Portuguese", "[Ana] Então, vamos decidir o orçamento até sexta-feira, não é?", 24},
      // One token per CJK character.
      {"Japanese", "会議は金曜日に終わります。", 13},
      {"Chinese", "我们下周一讨论预算。", 10},
      // Two per emoji; a joined family is several code points.
      {"emoji", "🎉🎉🚀 ok 👍", 8},
      {"joined emoji", "👨‍👩‍👧", 8},
      {"code", "for (int i = 0; i < n; ++i) { total += xs[i]; }", 30},
      {"numbers", "Revenue was 1234567 in 2024, up 12.5%.", 20},
  };
  // The case name is streamed into the failure message, so a failing case names its script.
  for (const auto& c : cases) EXPECT_GE(token_bound(c.text), c.real_tokens) << c.name;
  // Empty text must bound to exactly zero, not to some minimum.
  EXPECT_EQ(token_bound(""), 0u);
}

// The request bound must cover both texts, the reserved kAnswerTokens for the answer, and at least
// two more tokens for the wrapping of the messages.
TEST(TokenBound, ARequestAddsItsWrappingAndTheAnswer) {
  LlmRequest request{"Be brief.", "Meeting transcript:\n\n[You] Hi"};
  EXPECT_GE(request_token_bound(request),
            token_bound(request.system_prompt) + token_bound(request.user_message) + kAnswerTokens + 2);
}

// Example: 2100 rounds up to 3 × 1024 = 3072, and 3072 is already whole. 7000 rounds to 7168,
// which fits a 7500 window. 7200 rounds to 8192, so it is clamped to the 7500 window, and on the
// last line it is clamped to the 7500 cap in the same way.
TEST(ContextSize, RoundsUpToWholeKilotokensWithinTheWindowAndTheCap) {
  EXPECT_EQ(context_size_for(2100, 131072, 32768), 3072u);
  EXPECT_EQ(context_size_for(3072, 131072, 32768), 3072u);
  EXPECT_EQ(context_size_for(4000, 4096, 32768), 4096u);
  EXPECT_EQ(context_size_for(7000, 7500, 32768), 7168u);
  EXPECT_EQ(context_size_for(7200, 7500, 32768), 7500u);
  EXPECT_EQ(context_size_for(7200, 131072, 7500), 7500u);
}

// The message names the smaller of window and cap as available: 32768 when the cap limits, and
// 4096 when the window does.
TEST(ContextSize, TooLongFailsWithBothNumbers) {
  auto result = context_size_for(40000, 131072, 32768);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().display().starts_with(
      "This meeting is too long for the model's context window (about 40000 tokens needed, 32768 available); "))
      << result.error().display();
  EXPECT_NE(context_size_for(5000, 4096, 32768).error().display().find("5000 tokens needed, 4096 available"),
            std::string::npos);
}

// The request holds at least 200 tokens. A reported prompt count under 200, or one reaching the
// window's last token, counts as a cut. Having no count, or a count of zero, is not taken as a
// cut.
TEST(PromptCut, AFullWindowOrTooFewTokensMeanACut) {
  LlmRequest request{std::string(800, 'a'), std::string(800, 'b')};  // 1,600 bytes: at least 200 tokens
  EXPECT_FALSE(prompt_was_cut(std::nullopt, 4096, request));
  EXPECT_FALSE(prompt_was_cut(0, 4096, request));
  EXPECT_FALSE(prompt_was_cut(400, 4096, request));
  EXPECT_FALSE(prompt_was_cut(200, 4096, request));
  EXPECT_TRUE(prompt_was_cut(199, 4096, request));
  EXPECT_TRUE(prompt_was_cut(4095, 4096, request));
  EXPECT_TRUE(prompt_was_cut(4096, 4096, request));
  EXPECT_EQ(cut_prompt_failure().display(),
            "The model's context window cut the transcript; the summary would miss part of the meeting");
}

// The provider must match as well: a name from the other provider's family falls back to
// kUnknownCloudWindow. A dated name resolves through its shorter known prefix, and a longer prefix
// overrides a shorter one, as with the turbo name against the bare one.
TEST(CloudWindow, TheLongestKnownPrefixOfTheModelNameDecides) {
  struct Case {
    const char* provider;
    const char* model;
    std::size_t window;
  };
  const Case cases[] = {
      {"openai", "gpt-4o-mini", 128000},
      {"openai", "gpt-4o-mini-2024-07-18", 128000},
      {"openai", "gpt-4", 8192},
      {"openai", "gpt-4-turbo-preview", 128000},
      {"openai", "gpt-4.1-nano", 1047576},
      {"openai", "o3-mini", 200000},
      {"anthropic", "claude-haiku-4-5-20251001", 200000},
      {"anthropic", "claude-3-5-sonnet-latest", 200000},
      {"openai", "claude-3", kUnknownCloudWindow},
      {"anthropic", "gpt-4o", kUnknownCloudWindow},
      {"openai", "my-fine-tune", kUnknownCloudWindow},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_context_window(c.provider, c.model), c.window) << c.model;
}

}  // namespace
}  // namespace corvane::ai
