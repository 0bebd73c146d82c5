// The case-folding collation and LIKE of every catalogue connection, so that
// the engine and the recordset's own filters agree on which texts are equal
// (both go through qd::FoldCase).
#pragma once

struct sqlite3;

namespace qd::db {

// Collation name that text columns are declared with in the templates
// ("path_name VARCHAR(255) COLLATE QDNOCASE").
inline constexpr char kFoldCollation[] = "QDNOCASE";

// Registers the collation and replaces like(X,Y) and like(X,Y,E) on `db`:
// LIKE compares folded texts, % matches any run of characters and _ one
// character (one UTF-8 code point). Returns an SQLite result code.
int RegisterFoldFunctions(sqlite3* db);

// The LIKE test itself: does `text` match `pattern`, ignoring letter case?
// nEscape is the escape character or 0 for none.
bool FoldedLike(const char* pattern, const char* text, unsigned nEscape);

}  // namespace qd::db
