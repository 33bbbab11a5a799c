/*
 * Splits text into words the way the search index does. It looks up SQLite's FTS5 API on the
 * connection and runs the unicode61 tokenizer with the index's options. Each token is kept with
 * its byte offsets into the input.
 */
#include "db/fts_tokens.h"

#include <sqlite3.h>

#include <array>

#include "db/sqlite.h"

namespace corvane::db {

namespace {

// The same options as the search_index table's tokenize clause.
constexpr std::array<const char*, 2> kTokenizerOptions = {"remove_diacritics", "2"};

// The callback for xTokenize: context is the output vector, and begin and end are the token's byte
// offsets in the input. Returning SQLITE_OK lets tokenizing continue.
int collect_token(void* context, int, const char* token, int token_length, int begin, int end) {
  static_cast<std::vector<Token>*>(context)->push_back({std::string(token, static_cast<std::size_t>(token_length)),
                                                        static_cast<std::size_t>(begin),
                                                        static_cast<std::size_t>(end)});
  return SQLITE_OK;
}

}  // namespace

fts5_api* find_fts5_api(sqlite3* connection) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  // Binding a pointer under the fts5_api_ptr type to SELECT fts5(?1) is how FTS5 hands out its
  // API. Without FTS5, prepare or step fails and api stays null.
  if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
  }
  // Finalize runs even when prepare failed; finalizing a null statement does nothing.
  sqlite3_finalize(statement);
  return api;
}

Result<std::vector<Token>> index_tokens(sqlite3* connection, std::string_view text) {
  fts5_api* api = find_fts5_api(connection);
  if (!api) return fail(AppError::db("full-text search is not available in this SQLite"));
  void* user_data = nullptr;
  fts5_tokenizer methods{};
  if (api->xFindTokenizer(api, "unicode61", &user_data, &methods) != SQLITE_OK) {
    return fail(AppError::db("the unicode61 tokenizer is missing"));
  }
  // The array is copied because xCreate takes a pointer to non-const pointers, which a constexpr
  // array cannot give.
  auto options = kTokenizerOptions;
  Fts5Tokenizer* tokenizer = nullptr;
  if (methods.xCreate(user_data, options.data(), static_cast<int>(options.size()), &tokenizer) != SQLITE_OK) {
    return fail(AppError::db("the unicode61 tokenizer could not be created"));
  }
  std::vector<Token> tokens;
  int outcome = methods.xTokenize(tokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                  static_cast<int>(text.size()), collect_token);
  // The tokenizer is deleted before the outcome is checked, so it is freed on failure too.
  methods.xDelete(tokenizer);
  // On failure, any tokens collected so far are dropped.
  if (outcome != SQLITE_OK) return fail(AppError::db("the text could not be split into words"));
  return tokens;
}

}  // namespace corvane::db
