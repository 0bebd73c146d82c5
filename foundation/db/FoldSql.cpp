// Case-folding collation and LIKE for SQLite connections.
#include "foundation/db/FoldSql.h"

#include <sqlite3.h>

#include <string>

#include "platform/base/CaseFold.h"

namespace qd::db {
namespace {

// SQLite passes lengths with text that need not end in a zero byte, so each view is built from its
// pointer and its length.
int FoldCompare(void*, int nA, const void* pA, int nB, const void* pB) {
  return qd::CompareFolded(std::string_view(static_cast<const char*>(pA), (size_t)nA),
                           std::string_view(static_cast<const char*>(pB), (size_t)nB));
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes,
// so malformed text still advances).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// The count is cut at the end of s, so a sequence broken off there never carries an index past the
// end: a lone 0xE2 as the last byte counts 1, not 3.
size_t CharLength(const std::string& s, size_t i) {
  size_t n = Utf8Length((unsigned char)s[i]);
  return i + n <= s.size() ? n : s.size() - i;
}

void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // like(pattern, text[, escape]) as SQLite calls it for "text LIKE pattern".
  const unsigned char* pPattern = sqlite3_value_text(argv[0]);
  const unsigned char* pText = sqlite3_value_text(argv[1]);
  if (pPattern == nullptr || pText == nullptr) return;  // NULL result
  unsigned nEscape = 0;
  if (argc == 3) {
    const unsigned char* pEsc = sqlite3_value_text(argv[2]);
    if (pEsc == nullptr) return;
    // This counts bytes, so an empty escape and a single non-ASCII character of two bytes are both
    // refused.
    if (sqlite3_value_bytes(argv[2]) != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    nEscape = pEsc[0];
  }
  sqlite3_result_int(ctx, FoldedLike((const char*)pPattern, (const char*)pText, nEscape) ? 1 : 0);
}

}  // namespace

bool FoldedLike(const char* pattern, const char* text, unsigned nEscape) {
  const std::string p = qd::FoldCase(pattern);
  const std::string t = qd::FoldCase(text);
  // The pattern is already folded, so an escape given as a letter must be folded too, or it would
  // not be found in p.
  if (nEscape != 0 && nEscape < 0x80) nEscape = (unsigned char)qd::FoldCase(std::string(1, (char)nEscape))[0];
  // Greedy match with one back-track point per '%': linear in practice, at
  // worst pattern length times text length.
  size_t pi = 0, ti = 0, starP = std::string::npos, starT = 0;
  // After a mismatch the last '%' takes in one more character and matching restarts behind it. For
  // "a%c" on "abcbc", the first c matches at index 2 but leaves text over, so starT moves on to 4,
  // where the final c ends both strings.
  while (ti < t.size()) {
    if (pi < p.size()) {
      unsigned char c = (unsigned char)p[pi];
      if (c == '%') {
        starP = ++pi;
        starT = ti;
        continue;
      }
      if (c == '_') {
        ++pi;
        ti += CharLength(t, ti);
        continue;
      }
      size_t litP = pi;
      // An escaped '%' or '_' is compared as a plain character. An escape that ends the pattern
      // has nothing to escape and stands for itself.
      if (nEscape != 0 && c == nEscape && pi + 1 < p.size()) litP = pi + 1;
      size_t n = CharLength(p, litP);
      if (t.compare(ti, n, p, litP, n) == 0) {
        pi = litP + n;
        ti += n;
        continue;
      }
    }
    if (starP == std::string::npos) return false;
    pi = starP;
    starT += CharLength(t, starT);
    ti = starT;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

int RegisterFoldFunctions(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, kFoldCollation, SQLITE_UTF8, nullptr, FoldCompare, nullptr);
  if (rc != SQLITE_OK) return rc;
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
}

}  // namespace qd::db
