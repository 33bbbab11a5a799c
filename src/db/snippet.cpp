/*
 * Builds a search-result excerpt. It marks each token that matches the query terms and picks a
 * kSnippetWords-token window around the densest run of matches. It copies that stretch of text
 * with tabs and line breaks turned into spaces, and puts "…" at each end that was cut. Each
 * matched token inside the window becomes a half-open range of UTF-16 units within the excerpt.
 * Ranges are measured on the original text, which holds because the replaced characters keep their
 * byte length.
 */
#include "db/snippet.h"

#include <algorithm>

namespace corvane::db {

namespace {

constexpr std::size_t kLeadingContextWords = 4;
constexpr std::string_view kEllipsis = "…";

bool matches(const Token& token, const QueryTerms& terms) {
  // An empty prefix is skipped, since every word starts with it.
  if (!terms.prefix.empty() && token.folded.starts_with(terms.prefix)) return true;
  return std::ranges::find(terms.exact, token.folded) != terms.exact.end();
}

// Continuation bytes add nothing; a four-byte sequence is a surrogate pair.
std::int64_t utf16_length(std::string_view utf8) {
  std::int64_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) == 0x80) continue;
    // A lead byte of 0xF0 or above starts a four-byte sequence, counted as two units; a two-byte
    // "é" counts as one.
    units += (byte >= 0xF0) ? 2 : 1;
  }
  return units;
}

// The first token of the kSnippetWords-word window holding the most matches,
// moved back a little so the first match has some words before it.
std::size_t window_start(const std::vector<std::size_t>& matched, std::size_t token_count) {
  if (matched.empty() || token_count <= kSnippetWords) return 0;
  std::size_t best = 0;
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    auto inside = std::ranges::count_if(matched, [&](std::size_t at) {
      // Matches are counted over kSnippetWords minus the leading words, which is the part of the
      // window left after moving back. With matches at 30, 35 and 50, the runs from 30 and 35 both
      // hold two. The first wins ties, so best is 30 and the window starts at 26.
      return at >= matched[i] && at < matched[i] + kSnippetWords - kLeadingContextWords;
    });
    if (static_cast<std::size_t>(inside) > best_count) {
      best_count = static_cast<std::size_t>(inside);
      best = matched[i];
    }
  }
  std::size_t start = best > kLeadingContextWords ? best - kLeadingContextWords : 0;
  // Keeps a full window near the end: with 25 tokens and a best of 23, the start is 5 rather than
  // 19.
  return std::min(start, token_count - kSnippetWords);
}

}  // namespace

Snippet make_snippet(std::string_view text, const std::vector<Token>& tokens, const QueryTerms& terms) {
  std::vector<std::size_t> matched;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (matches(tokens[i], terms)) matched.push_back(i);
  }
  std::size_t first = window_start(matched, tokens.size());
  std::size_t last = std::min(tokens.size(), first + kSnippetWords);
  bool cut_before = first > 0;
  bool cut_after = last < tokens.size();
  std::size_t begin = cut_before ? tokens[first].begin : 0;
  std::size_t end = cut_after ? tokens[last - 1].end : text.size();

  Snippet snippet;
  if (cut_before) snippet.text = kEllipsis;
  std::string body(text.substr(begin, end - begin));
  std::ranges::replace_if(
      body, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  std::int64_t offset = utf16_length(snippet.text);
  snippet.text += body;
  if (cut_after) snippet.text += kEllipsis;

  for (std::size_t index : matched) {
    if (index < first || index >= last) continue;
    const Token& token = tokens[index];
    std::int64_t start = offset + utf16_length(text.substr(begin, token.begin - begin));
    snippet.ranges.push_back({start, start + utf16_length(text.substr(token.begin, token.end - token.begin))});
  }
  return snippet;
}

}  // namespace corvane::db
