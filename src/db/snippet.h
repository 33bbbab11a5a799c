// A short excerpt of a search hit around its matched words, with the matched
// words as ranges rather than markup, so the page can mark them up safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/fts_tokens.h"
#include "db/records.h"

namespace corvane::db {

// The index terms of a query: every word must match exactly, except the last,
// which may be the start of a word.
struct QueryTerms {
  std::vector<std::string> exact;
  std::string prefix;
};

inline constexpr std::size_t kSnippetWords = 20;

// Up to kSnippetWords words of `text` around the densest run of matches, with
// "…" where text was left out. Ranges count UTF-16 code units (what JavaScript
// strings index by), half-open.
Snippet make_snippet(std::string_view text, const std::vector<Token>& tokens, const QueryTerms& terms);

}  // namespace corvane::db
