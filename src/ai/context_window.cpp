// Pure functions; no thread or lock of their own.
#include "ai/context_window.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace corvane::ai {

namespace {

constexpr std::size_t kWindowStep = 1024;
// A chat template wraps each message in a few marker tokens (role headers,
// end-of-turn) and opens the answer with a few more; this covers the largest
// of the common ones with room to spare.
constexpr std::size_t kTokensPerMessage = 16;
// No token of a text made of words is longer than this on average, so fewer
// counted tokens than bytes / 8 mean part of the prompt never reached the model.
constexpr std::size_t kMostBytesPerToken = 8;

struct KnownWindow {
  std::string_view provider;
  std::string_view prefix;
  std::size_t tokens;
};

// The windows the providers publish for their model families. A dated or
// suffixed name ("gpt-4o-mini-2024-07-18") matches its family's prefix.
constexpr KnownWindow kKnownWindows[] = {
    {"openai", "gpt-3.5-turbo", 16385},
    {"openai", "gpt-4", 8192},
    {"openai", "gpt-4-turbo", 128000},
    {"openai", "gpt-4o", 128000},
    {"openai", "gpt-4.1", 1047576},
    {"openai", "gpt-4.5", 128000},
    {"openai", "gpt-5", 400000},
    {"openai", "o1", 200000},
    {"openai", "o3", 200000},
    {"openai", "o4", 200000},
    {"anthropic", "claude-2", 100000},
    {"anthropic", "claude-3", 200000},
    {"anthropic", "claude-haiku", 200000},
    {"anthropic", "claude-sonnet", 200000},
    {"anthropic", "claude-opus", 200000},
};

bool is_ascii_punctuation_or_digit(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= '0' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t round_up(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

// Every byte-level vocabulary has a token per byte, so one token per byte
// always holds but would ask for three or four times the memory a transcript
// needs. The bound spends that worst case only where tokenizers really come
// near it:
// - ASCII punctuation and digits count one token each: code and numbers are
//   cut into short pieces (some tokenizers keep each digit alone);
// - the other ASCII bytes (letters, spaces, line feeds) count one token per
//   two: a word with its leading space is one token of four or more bytes in
//   prose, and even a string of one-letter words takes two bytes per token;
// - every other character counts a token per byte: scripts a vocabulary
//   knows badly (Devanagari, and emoji, whose joined forms are several code
//   points) fall back to single bytes.
// English prose comes out near twice its real count; that costs window
// memory, never a cut transcript.
std::size_t token_bound(std::string_view text) {
  std::size_t single = 0;
  std::size_t paired_bytes = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      std::size_t length = util::decode_character(text, at).length;
      single += length;
      at += length;
      continue;
    }
    if (is_ascii_punctuation_or_digit(c)) {
      single += 1;
    } else {
      paired_bytes += 1;
    }
    at += 1;
  }
  return single + (paired_bytes + 1) / 2;
}

std::size_t cloud_context_window(std::string_view provider, std::string_view model) {
  const KnownWindow* best = nullptr;
  for (const KnownWindow& known : kKnownWindows) {
    if (known.provider != provider || !model.starts_with(known.prefix)) continue;
    if (!best || known.prefix.size() > best->prefix.size()) best = &known;
  }
  return best ? best->tokens : kUnknownCloudWindow;
}

std::size_t request_token_bound(const LlmRequest& request) {
  return token_bound(request.system_prompt) + token_bound(request.user_message) + 2 * kTokensPerMessage + kAnswerTokens;
}

Result<std::size_t> context_size_for(std::size_t needed, std::size_t model_window, std::size_t cap) {
  std::size_t available = std::min(model_window, cap);
  if (needed > available) {
    return fail(AppError::general(
        fmt::format("This meeting is too long for the model's context window (about {} tokens needed, {} available); "
                    "choose a model with a larger window or raise the ai_max_context setting",
                    needed, available)));
  }
  return std::min(round_up(needed, kWindowStep), available);
}

bool prompt_was_cut(std::optional<std::size_t> prompt_eval_count, std::size_t context_size, const LlmRequest& request) {
  if (!prompt_eval_count || *prompt_eval_count == 0) return false;
  std::size_t prompt_bytes = request.system_prompt.size() + request.user_message.size();
  return *prompt_eval_count + 1 >= context_size || *prompt_eval_count < prompt_bytes / kMostBytesPerToken;
}

AppError cut_prompt_failure() {
  return AppError::general("The model's context window cut the transcript; the summary would miss part of the meeting");
}

}  // namespace corvane::ai
