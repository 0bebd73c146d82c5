// Case folding over UTF-8 with an ASCII fast path; see CaseFold.h.
#include "platform/base/CaseFold.h"

#include <locale.h>
#include <wctype.h>

namespace qd {
namespace {

// The C.UTF-8 locale carries the Unicode case tables independent of the
// user's locale, so folding is the same in every process and every test.
locale_t FoldLocale() {
  // A function-local static is initialised once even when several threads arrive together; the
  // locale is then kept for the life of the process.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (l == (locale_t)0) l = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
    return l;
  }();
  return loc;
}

}  // namespace

// Needs i < text.size(). The lead byte gives the length and the top bits, and each further byte
// adds six: C3 84 gives 3, then (3 << 6) | 4 = 0xC4. cp may already be overwritten when 0 is
// returned, so callers must test the length first.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  unsigned char c = (unsigned char)text[i];
  size_t len;
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = (unsigned char)text[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses overlong forms (C0 80 would decode to 0, below the minimum 0x80), values past the
  // Unicode range, and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : (char)c;
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      // Only one byte is passed through, so a valid sequence right after a stray byte is still
      // folded.
      out += (char)c;
      ++i;
      continue;
    }
    char32_t lower = (char32_t)towlower_l((wint_t)cp, FoldLocale());
    // The folded character may differ in byte length from the original, so the output can outgrow
    // the reserved size.
    AppendUtf8(out, lower);
    i += len;
  }
  return out;
}

int CompareFolded(std::string_view a, std::string_view b) {
  // Fast path: pure ASCII on both sides needs no allocation.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 0x80 || y >= 0x80) break;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  // The shorter text matched to its end, so it sorts first: "AB" comes before "abc".
  if (i == n) {
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
  }
  // Everything before i was ASCII and equal on both sides, so the cut never splits a character.
  // std::string compares bytes as unsigned, the same order as the loop above.
  std::string fa = FoldCase(a.substr(i)), fb = FoldCase(b.substr(i));
  int r = fa.compare(fb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool EqualFolded(std::string_view a, std::string_view b) {
  return CompareFolded(a, b) == 0;
}

}  // namespace qd
