// Scoring search matches without reading whole word lists. FTS5's own bm25()
// counts, for every query word, all the rows that hold it before it scores a
// single row; for words said in a large share of every meeting that count is
// the whole cost of a search. corvane_rank() scores with the same formula but
// takes each word's number of rows from the caller, who counts it exactly
// when it is small and estimates it from the newest rows when it is large.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "util/error.h"

namespace corvane::db {

// Registers corvane_rank(search_index, rows1, rows2, …) on the connection:
// bm25 (k1 1.2, b 0.75, lower is better, as bm25() answers) where the
// number of rows holding phrase i is the i-th argument.
// Also corvane_adjacent(search_index): 1 when the row holds the query's
// phrases side by side in order (all the words as typed), else 0.
Status register_search_rank(sqlite3* connection);

// The number of rows that match `phrase` (one quoted FTS5 phrase): exact for
// titles and summaries and for a phrase few segments hold; for a common one,
// its share of the newest 50,000 segments times the number of segments.
Result<double> phrase_rows(sqlite3* connection, std::string_view phrase);

}  // namespace corvane::db
