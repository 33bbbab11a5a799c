// Words as the search index sees them: SQLite's own unicode61 tokenizer, with
// the index's options (case and diacritics folded), run on any text. The
// search turns the user's text into index terms with it and finds the matched
// words of a hit the same way, so both agree with the index exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

struct sqlite3;
struct fts5_api;

namespace corvane::db {

struct Token {
  std::string folded;  // lower case, diacritics removed
  std::size_t begin;   // byte offsets into the text
  std::size_t end;
};

// The connection's FTS5 interface (tokenizers, auxiliary functions); null
// when the SQLite has no FTS5.
fts5_api* find_fts5_api(sqlite3* connection);

// Connection lock held by the caller.
Result<std::vector<Token>> index_tokens(sqlite3* connection, std::string_view text);

}  // namespace corvane::db
