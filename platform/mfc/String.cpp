// CString operations; see String.h.
#include "platform/mfc/String.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/base/CaseFold.h"

namespace {
// A fixed set of ASCII blanks, independent of the locale; unlike isspace, it takes negative char
// values without trouble.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// The result is reduced to -1, 0 or 1, and a null text compares as an empty one.
int CString::Compare(const char* text) const {
  int r = m_str.compare(text ? text : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const {
  return qd::CompareFolded(m_str, text ? text : "");
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Negative arguments count as 0. The start is checked first because substr throws when it lies
// past the end; a count that is too long is simply cut.
CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= GetLength()) return CString();
  return CString(m_str.substr((size_t)first, (size_t)count));
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  return CString(m_str.substr(0, (size_t)count));
}

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  // Also keeps the subtraction below from wrapping, as size_t is unsigned.
  if (count >= GetLength()) return *this;
  return CString(m_str.substr(m_str.size() - (size_t)count));
}

// When each character is in the set, n is npos and substr returns the whole string. An empty or
// null set stops at 0 and gives an empty result.
CString CString::SpanIncluding(const char* charSet) const {
  size_t n = m_str.find_first_not_of(charSet ? charSet : "");
  return CString(m_str.substr(0, n));
}

// With an empty or null set nothing stops the span, so the whole string is returned.
CString CString::SpanExcluding(const char* charSet) const {
  size_t n = m_str.find_first_of(charSet ? charSet : "");
  return CString(m_str.substr(0, n));
}

// The caller passes start back in for each token until it turns -1. On "a,b" with "," a start of 0
// gives "a" and 2, then "b" and 4, then an empty string and -1. Runs of delimiters are skipped, so
// empty tokens are not returned.
CString CString::Tokenize(const char* delimiters, int& start) const {
  std::string delims = delimiters ? delimiters : "";
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  size_t from = m_str.find_first_not_of(delims, (size_t)start);
  if (from == std::string::npos) {
    start = -1;
    return CString();
  }
  size_t to = m_str.find_first_of(delims, from);
  if (to == std::string::npos) to = m_str.size();
  start = (int)std::min(to + 1, m_str.size() + 1);
  return CString(m_str.substr(from, to - from));
}

int CString::Find(char ch, int start) const {
  if (start < 0) start = 0;
  size_t p = m_str.find(ch, (size_t)start);
  return p == std::string::npos ? -1 : (int)p;
}

// A null or empty sub matches at start itself, even when start equals the length.
int CString::Find(const char* sub, int start) const {
  if (start < 0) start = 0;
  if (start > GetLength()) return -1;
  size_t p = m_str.find(sub ? sub : "", (size_t)start);
  return p == std::string::npos ? -1 : (int)p;
}

int CString::ReverseFind(char ch) const {
  size_t p = m_str.rfind(ch);
  return p == std::string::npos ? -1 : (int)p;
}

int CString::FindOneOf(const char* charSet) const {
  size_t p = m_str.find_first_of(charSet ? charSet : "");
  return p == std::string::npos ? -1 : (int)p;
}

// Changes ASCII letters only and leaves other bytes alone, so the bytes of multi-byte UTF-8
// characters stay intact.
void CString::MakeUpper() {
  for (char& c : m_str)
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
}

void CString::MakeLower() {
  for (char& c : m_str)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
}

void CString::MakeReverse() { std::reverse(m_str.begin(), m_str.end()); }

int CString::Replace(char oldCh, char newCh) {
  int n = 0;
  for (char& c : m_str)
    if (c == oldCh) {
      c = newCh;
      ++n;
    }
  return n;
}

int CString::Replace(const char* oldText, const char* newText) {
  std::string from = oldText ? oldText : "";
  std::string to = newText ? newText : "";
  // An empty text would match at each position without moving pos forward, and the loop would not
  // end.
  if (from.empty()) return 0;
  int n = 0;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = m_str.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(m_str, pos, hit - pos);
    out += to;
    // The search goes on in the old string after the match, so inserted text is not scanned again:
    // replacing "a" with "aa" ends normally.
    pos = hit + from.size();
    ++n;
  }
  if (n == 0) return 0;
  out.append(m_str, pos, std::string::npos);
  m_str.swap(out);
  return n;
}

int CString::Remove(char ch) {
  size_t before = m_str.size();
  m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
  return (int)(before - m_str.size());
}

int CString::Insert(int index, char ch) {
  char text[2] = {ch, 0};
  return Insert(index, text);
}

// The index is clamped to the string, so a large one appends. Returns the new length.
int CString::Insert(int index, const char* text) {
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  m_str.insert((size_t)index, text ? text : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  // erase cuts a count that runs past the end, so only the index needs a check.
  if (count > 0 && index < GetLength()) m_str.erase((size_t)index, (size_t)count);
  return GetLength();
}

void CString::TrimLeft() {
  size_t i = 0;
  while (i < m_str.size() && IsSpace(m_str[i])) ++i;
  m_str.erase(0, i);
}

void CString::TrimLeft(char target) {
  size_t i = 0;
  while (i < m_str.size() && m_str[i] == target) ++i;
  m_str.erase(0, i);
}

void CString::TrimLeft(const char* targets) {
  size_t i = m_str.find_first_not_of(targets ? targets : "");
  // npos means that each character is a target, or that the string is empty; both leave an empty
  // string.
  m_str.erase(0, i == std::string::npos ? m_str.size() : i);
}

void CString::TrimRight() {
  size_t n = m_str.size();
  while (n > 0 && IsSpace(m_str[n - 1])) --n;
  m_str.resize(n);
}

void CString::TrimRight(char target) {
  size_t n = m_str.size();
  while (n > 0 && m_str[n - 1] == target) --n;
  m_str.resize(n);
}

void CString::TrimRight(const char* targets) {
  size_t i = m_str.find_last_not_of(targets ? targets : "");
  // i is the last character to keep, hence the + 1; without one, nothing is kept.
  m_str.resize(i == std::string::npos ? 0 : i + 1);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf uses up its argument list, and a long result needs a second pass over
  // args.
  va_copy(copy, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, format ? format : "", copy);
  va_end(copy);
  if (n < 0) {
    m_str.clear();
    return;
  }
  // Strictly less, because n leaves out the terminator: 255 characters fit in the 256 bytes, 256
  // do not.
  if ((size_t)n < sizeof small) {
    m_str.assign(small, (size_t)n);
    return;
  }
  std::string out((size_t)n, '\0');
  vsnprintf(out.data(), (size_t)n + 1, format, args);
  // The old text is replaced only after formatting, so an argument may point into this very
  // string.
  m_str.swap(out);
}

void CString::AppendFormat(const char* format, ...) {
  CString tail;
  va_list args;
  va_start(args, format);
  tail.FormatV(format, args);
  va_end(args);
  m_str += tail.m_str;
}

// Added space is filled with zeros, so ReleaseBuffer with a negative length can find the end of
// what the caller wrote. Any later change of the string may make the pointer stale.
char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_str.resize((size_t)minLength, '\0');
  return m_str.data();
}

char* CString::GetBufferSetLength(int length) {
  m_str.resize(length > 0 ? (size_t)length : 0, '\0');
  return m_str.data();
}

// A negative length keeps the text up to the first zero byte, or all of it if there is none. Other
// lengths can only shorten the string, never grow it.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0)
    m_str.resize(strnlen(m_str.data(), m_str.size()));
  else
    m_str.resize(std::min((size_t)newLength, m_str.size()));
}
