// Helpers shared by the parts of CADOCursor (ADOCursor*.cpp): SQL text
// formatting, the numeric kinds of a value, strict number parsing, and the
// per-column index that both the cache and the filters reach. Not exported.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/ADOCursor.h"
#include "foundation/ADOVariant.h"
#include "platform/mfc/String.h"

namespace qd::db::cursor_detail {

inline constexpr int64_t kUnknownRowid = INT64_MIN;

inline std::string Fmt(const char* format, ...) QD_PRINTF_FORMAT(1, 2);
inline std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), (size_t)n + 1, format, args);
  va_end(args);
  return out;
}

inline bool IsIntegerType(uint8_t t) {
  switch (t) {
    case CADOVariant::I2: case CADOVariant::I4: case CADOVariant::Int: case CADOVariant::I8:
    case CADOVariant::UI1: case CADOVariant::UI4: case CADOVariant::Bool:
      return true;
    default:
      return false;
  }
}
inline bool IsRealType(uint8_t t) {
  return t == CADOVariant::R4 || t == CADOVariant::R8 || t == CADOVariant::Date || t == CADOVariant::Decimal;
}

inline bool ParseInt64(const std::string& s, int64_t& out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (errno != 0 || end == p) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

inline bool ParseDouble(const std::string& s, double& out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return false;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  if (end == p || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

}  // namespace qd::db::cursor_detail

// Value -> rows holding it (rows ascending). Integer columns key by value,
// text columns by folded text; values of another type never match a term of
// the column's kind and are left out.
struct CADOCursor::ColumnIndex {
  bool bText = false;
  std::unordered_map<int64_t, std::vector<uint32_t>> ints;
  std::unordered_map<std::string, std::vector<uint32_t>> texts;
  std::vector<uint32_t> empty;  // what a lookup of an absent value gives; never filled
};
