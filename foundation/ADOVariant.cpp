// CADOVariant conversions, the declared-type rules and the _gcvt-style text.
#include "foundation/ADOVariant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

BOOL CADOVariant::ToInteger(int64_t& nOut) const {
  switch (m_type) {
    case I2: case Bool: nOut = m_data.iVal; return TRUE;
    case I4: case Int: nOut = m_data.lVal; return TRUE;
    case I8: nOut = m_data.llVal; return TRUE;
    case UI1: nOut = m_data.bVal; return TRUE;
    case UI4: nOut = m_data.ulVal; return TRUE;
    case R4: case R8: case Date: case Decimal: {
      double d = 0;
      ToDouble(d);
      // The limits sit just inside the 64-bit range of about 9.22e18, so the rounding below cannot
      // overflow; NaN and infinities are refused too.
      if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return FALSE;
      nOut = (int64_t)std::llround(d);
      return TRUE;
    }
    default: return FALSE;
  }
}

BOOL CADOVariant::ToDouble(double& dOut) const {
  switch (m_type) {
    case R4: dOut = m_data.fltVal; return TRUE;
    case R8: case Date: dOut = m_data.dblVal; return TRUE;
    case Decimal: dOut = (double)m_data.llVal / std::pow(10.0, m_nScale); return TRUE;
    default: {
      int64_t n = 0;
      if (!ToInteger(n)) return FALSE;
      dOut = (double)n;
      return TRUE;
    }
  }
}

namespace qd::db {

CADOVariant::Type KindOfDeclaredType(const char* pszDeclared, uint8_t& nScale) {
  nScale = 0;
  if (pszDeclared == nullptr || *pszDeclared == '\0') return CADOVariant::Empty;
  std::string up(pszDeclared);
  for (char& c : up) c = (char)std::toupper((unsigned char)c);
  auto has = [&up](const char* word) { return up.find(word) != std::string::npos; };
  // The rules match substrings, so their order decides: LONGBINARY must be caught here before LONG
  // makes it 32-bit, just as SMALLINT must be caught before INT.
  if (has("BLOB") || has("BINARY") || has("IMAGE") || has("OLEOBJECT")) return CADOVariant::Bytes;
  if (has("DATE") || has("TIME")) return CADOVariant::Date;
  if (has("SMALLINT") || has("SHORT") || has("INT2")) return CADOVariant::I2;
  if (has("TINYINT") || has("BYTE")) return CADOVariant::UI1;
  if (has("BIGINT") || has("INT8")) return CADOVariant::I8;
  if (has("BIT") || has("BOOL") || has("YESNO") || has("LOGICAL")) return CADOVariant::Bool;
  if (has("CHAR") || has("TEXT") || has("MEMO") || has("CLOB") || has("STRING")) return CADOVariant::Text;
  if (has("CURRENCY") || has("MONEY")) {
    nScale = 4;
    return CADOVariant::Decimal;
  }
  if (has("DECIMAL") || has("NUMERIC")) {
    // DECIMAL(p,s): the scale is the second number; none means 0.
    size_t comma = up.find(',');
    if (comma != std::string::npos) {
      // strtol stops at the closing bracket, so DECIMAL(10,2) gives 2.
      long s = std::strtol(up.c_str() + comma + 1, nullptr, 10);
      nScale = (uint8_t)(s < 0 ? 0 : (s > 28 ? 28 : s));
    }
    return CADOVariant::Decimal;
  }
  if (has("REAL") || has("SINGLE") || has("FLOAT4")) return CADOVariant::R4;
  if (has("DOUB") || has("FLOA")) return CADOVariant::R8;
  if (has("INT") || has("LONG") || has("COUNTER") || has("AUTOINCREMENT")) return CADOVariant::I4;
  return CADOVariant::Empty;
}

std::string GcvtText(double value, int nDigits) {
  if (nDigits < 1) nDigits = 1;
  if (std::isnan(value)) return "-1.#IND";
  if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
  std::string out;
  if (std::signbit(value) && value != 0.0) out = "-";
  value = std::fabs(value);
  if (value == 0.0) return out + "0.";

  // Significant digits and decimal exponent, correctly rounded to at most
  // 17 digits; the rest are zeros.
  const int nReal = nDigits < 17 ? nDigits : 17;
  char buf[64];
  // One digit precedes the point, hence nReal - 1. The exponent is taken after rounding, so 9.99
  // at two digits becomes 1.0e+01 and is treated as 10.
  std::snprintf(buf, sizeof buf, "%.*e", nReal - 1, value);
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit((unsigned char)*p)) digits += *p;
  int nExp = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Compares with the digits asked for, not the 17 produced, so 1e18 at 20 digits stays
  // positional.
  if (nExp < -4 || nExp >= nDigits) {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    char szExp[16];
    std::snprintf(szExp, sizeof szExp, "e%c%03d", nExp < 0 ? '-' : '+', nExp < 0 ? -nExp : nExp);
    return out + szExp;
  }
  if (nExp >= 0) {
    const size_t nInt = (size_t)nExp + 1;
    // 100.0 arrives as digits "1" with exponent 2, so nInt is 3 and two zeros are added.
    if (digits.size() <= nInt) return out + digits + std::string(nInt - digits.size(), '0') + ".";
    return out + digits.substr(0, nInt) + "." + digits.substr(nInt);
  }
  // Exponents -4 to -1 end here: 0.00123 has exponent -3 and gets two zeros after the point.
  return out + "0." + std::string((size_t)(-nExp - 1), '0') + digits;
}

}  // namespace qd::db
