// CString: the class library's byte string, as the system's code uses it.
//
// A CString holds bytes in the system code page (UTF-8 here). Positions and
// lengths are byte counts. Comparisons that ignore case go through
// qd::FoldCase, the one folding function of the system. A CString converts
// implicitly to `const char*`; pass it to printf-style functions as
// (LPCTSTR)str or str.GetString(), never as the object itself.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

#if defined(__GNUC__)
#define QD_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QD_PRINTF_FORMAT(fmt, args)
#endif

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_str(text ? text : "") {}
  CString(const char* text, int length) : m_str(text ? std::string(text, length < 0 ? 0 : (size_t)length) : std::string()) {}
  CString(char ch, int repeat = 1) : m_str(repeat > 0 ? (size_t)repeat : 0, ch) {}
  CString(const std::string& text) : m_str(text) {}
  CString(std::string&& text) : m_str(std::move(text)) {}
  CString(std::string_view text) : m_str(text) {}
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text) { m_str = text ? text : ""; return *this; }
  CString& operator=(char ch) { m_str.assign(1, ch); return *this; }
  CString& operator=(const std::string& text) { m_str = text; return *this; }

  // Access.
  int GetLength() const { return (int)m_str.size(); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  char GetAt(int index) const { return m_str.at((size_t)index); }
  void SetAt(int index, char ch) { m_str.at((size_t)index) = ch; }
  char operator[](int index) const { return GetAt(index); }
  operator const char*() const { return m_str.c_str(); }
  const char* GetString() const { return m_str.c_str(); }
  const std::string& str() const { return m_str; }
  std::string_view view() const { return m_str; }

  // Concatenation.
  CString& operator+=(const CString& other) { m_str += other.m_str; return *this; }
  CString& operator+=(const char* text) { if (text) m_str += text; return *this; }
  CString& operator+=(char ch) { m_str += ch; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
  friend CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
  friend CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
  friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
  friend CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }

  // Comparison: exact bytes, or ignoring letter case.
  int Compare(const char* text) const;
  int CompareNoCase(const char* text) const;
  int Collate(const char* text) const { return Compare(text); }
  int CollateNoCase(const char* text) const { return CompareNoCase(text); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }
  friend bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
  friend bool operator>(const CString& a, const CString& b) { return a.m_str > b.m_str; }
  friend bool operator<=(const CString& a, const CString& b) { return a.m_str <= b.m_str; }
  friend bool operator>=(const CString& a, const CString& b) { return a.m_str >= b.m_str; }

  // Extraction. Out-of-range counts and positions are clamped, as the class
  // library does: Mid(100) of a short string is empty, Left(-1) is empty.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(const char* charSet) const;
  CString SpanExcluding(const char* charSet) const;
  // Returns the next token after *start, advancing *start past it; an empty
  // string and *start = -1 when no token is left.
  CString Tokenize(const char* delimiters, int& start) const;

  // Search: byte positions, -1 when absent.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* charSet) const;

  // Changes in place.
  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  int Replace(char oldCh, char newCh);
  int Replace(const char* oldText, const char* newText);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, const char* text);
  int Delete(int index, int count = 1);
  void TrimLeft();
  void TrimLeft(char target);
  void TrimLeft(const char* targets);
  void TrimRight();
  void TrimRight(char target);
  void TrimRight(const char* targets);
  void Trim() { TrimRight(); TrimLeft(); }

  // printf-style formatting; the arguments must be plain C values.
  void Format(const char* format, ...) QD_PRINTF_FORMAT(2, 3);
  void FormatV(const char* format, va_list args);
  void AppendFormat(const char* format, ...) QD_PRINTF_FORMAT(2, 3);

  // Direct buffer access: GetBuffer(n) gives room for at least n bytes plus
  // the terminating zero, keeping the current text; ReleaseBuffer(-1) takes
  // the text up to the first zero byte, ReleaseBuffer(n) keeps n bytes.
  char* GetBuffer(int minLength = 0);
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

 private:
  std::string m_str;
};

// Hash for keyed containers of the stand-in and of callers.
struct CStringHash {
  size_t operator()(const CString& s) const { return std::hash<std::string>()(s.str()); }
};
