// Masking keys in texts that are logged or shown.
#include "util/redact.h"

#include <gtest/gtest.h>

#include "util/log.h"

namespace corvane::util {
namespace {

TEST(MaskSecrets, MasksKnownKeysAndKeyLookingTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> known;
    std::string expected;
  };
  const Case cases[] = {
      {"Incorrect API key provided: abc123XYZ.", {"abc123XYZ"}, "Incorrect API key provided: ****."},
      {"twice: k3y-value k3y-value", {"k3y-value"}, "twice: **** ****"},
      {"a short known value stays: abc", {"abc"}, "a short known value stays: abc"},
      {R"({"key":"sk-proj-AbCdEfGhIjKlMnOpQrSt"})", {}, R"({"key":"sk-****"})"},
      {"sk-ant-api03-0123456789abcdef_xyz and more", {}, "sk-**** and more"},
      {"Authorization: Bearer eyJhbGciOi.payload", {}, "Authorization: Bearer ****"},
      {"a task-manager and sk-short stay", {}, "a task-manager and sk-short stay"},
      {"risk-assessment-document-for-q3-final", {}, "risk-assessment-document-for-q3-final"},
      {"", {"secret-value"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.known), c.expected) << c.text;
}

TEST(MaskSecrets, TheLogNeverWritesAKey) {
  ::testing::internal::CaptureStderr();
  log::warn("corvane::test", "provider said: {}", R"({"error":"bad key sk-live-1234567890abcdefghij"})");
  std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.find("1234567890abcdefghij"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(provider said: {"error":"bad key sk-****"})"), std::string::npos) << line;
}

}  // namespace
}  // namespace corvane::util
