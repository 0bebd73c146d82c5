// CADOVariant: the small variant that carries one column value between the
// engine and the recordset's typed accessors, standing in for the
// automation variant of the platform's data access.
//
// The type of a value comes from the column's declared type (see
// KindOfDeclaredType): SMALLINT/SHORT are 16-bit, INTEGER/LONG 32-bit,
// DATETIME a date (days since 1899-12-30 as a double), TEXT/VARCHAR/MEMO
// text, LONGBINARY/BLOB long bytes, BIT/BOOLEAN a boolean. A value keeps an
// 8-byte data word, zero-filled before the typed member is written, so that
// "the value's data word" (what the platform's readers take without
// conversion) is well defined: a 16-bit -1 has the 32-bit word 0x0000FFFF.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

class CADOVariant {
 public:
  enum Type : uint8_t {
    Empty,    // no value (a column not set in a new row)
    Null,     // SQL NULL
    I2,       // 16-bit signed
    I4,       // 32-bit signed
    Int,      // the machine's int (32-bit)
    I8,       // 64-bit signed (only for values a 32-bit column cannot hold)
    UI1,      // byte
    UI4,      // 32-bit unsigned
    R4,       // 4-byte float
    R8,       // 8-byte float
    Decimal,  // fixed point: m_data.llVal / 10^m_nScale
    Date,     // days since 1899-12-30, time of day as the fraction
    Bool,     // true is -1 in the 16-bit word, false 0
    Text,     // bytes in m_str (UTF-8)
    Bytes,    // long bytes in m_str
  };

  CADOVariant() { m_data.llVal = 0; }
  static CADOVariant MakeNull() { CADOVariant v; v.m_type = Null; return v; }
  static CADOVariant MakeI2(int16_t n) { CADOVariant v; v.m_type = I2; v.m_data.iVal = n; return v; }
  static CADOVariant MakeI4(int32_t n) { CADOVariant v; v.m_type = I4; v.m_data.lVal = n; return v; }
  static CADOVariant MakeInt(int32_t n) { CADOVariant v; v.m_type = Int; v.m_data.lVal = n; return v; }
  static CADOVariant MakeI8(int64_t n) { CADOVariant v; v.m_type = I8; v.m_data.llVal = n; return v; }
  static CADOVariant MakeUI1(uint8_t n) { CADOVariant v; v.m_type = UI1; v.m_data.bVal = n; return v; }
  static CADOVariant MakeUI4(uint32_t n) { CADOVariant v; v.m_type = UI4; v.m_data.ulVal = n; return v; }
  static CADOVariant MakeR4(float f) { CADOVariant v; v.m_type = R4; v.m_data.fltVal = f; return v; }
  static CADOVariant MakeR8(double d) { CADOVariant v; v.m_type = R8; v.m_data.dblVal = d; return v; }
  static CADOVariant MakeDecimal(int64_t nScaled, uint8_t nScale) {
    CADOVariant v; v.m_type = Decimal; v.m_data.llVal = nScaled; v.m_nScale = nScale; return v;
  }
  static CADOVariant MakeDate(double dt) { CADOVariant v; v.m_type = Date; v.m_data.dblVal = dt; return v; }
  static CADOVariant MakeBool(bool b) { CADOVariant v; v.m_type = Bool; v.m_data.iVal = b ? -1 : 0; return v; }
  static CADOVariant MakeText(std::string_view s) { CADOVariant v; v.m_type = Text; v.m_str.assign(s); return v; }
  static CADOVariant MakeBytes(const void* p, size_t n) {
    CADOVariant v; v.m_type = Bytes; v.m_str.assign(static_cast<const char*>(p), n); return v;
  }

  Type GetType() const { return m_type; }
  BOOL IsEmptyOrNull() const { return m_type == Empty || m_type == Null; }
  uint8_t GetScale() const { return m_nScale; }

  // The data word, read without conversion (see the file comment).
  int32_t DataWord32() const { return m_data.lVal; }
  int16_t DataWord16() const { return m_data.iVal; }
  int64_t AsInt64() const { return m_data.llVal; }
  double AsDouble() const { return m_data.dblVal; }
  float AsFloat() const { return m_data.fltVal; }
  uint8_t AsByte() const { return m_data.bVal; }
  uint32_t AsUInt32() const { return m_data.ulVal; }
  const std::string& AsString() const { return m_str; }
  // Appends to a Text or Bytes value (AppendChunk's second and later pieces).
  void AppendBytes(const void* p, size_t n) { m_str.append(static_cast<const char*>(p), n); }

  // The value as a 64-bit integer or a double for any numeric type (16/32/64
  // bit, byte, boolean as 0/-1, floats, decimal, date); FALSE for others.
  BOOL ToInteger(int64_t& nOut) const;
  BOOL ToDouble(double& dOut) const;

  friend bool operator==(const CADOVariant& a, const CADOVariant& b) {
    return a.m_type == b.m_type && a.m_nScale == b.m_nScale && a.m_data.llVal == b.m_data.llVal &&
           a.m_str == b.m_str;
  }

 private:
  Type m_type = Empty;
  uint8_t m_nScale = 0;  // Decimal only
  union {
    int16_t iVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
  } m_data;
  std::string m_str;  // Text and Bytes
};

namespace qd::db {

// What a declared column type means (case ignored; the first rule that
// fits wins): BLOB/BINARY/IMAGE/OLEOBJECT long bytes; DATE/TIME a date;
// SMALLINT/SHORT/INT2 16-bit; TINYINT/BYTE a byte; BIGINT/INT8 64-bit;
// BIT/BOOL/YESNO/LOGICAL boolean; CHAR/TEXT/MEMO/CLOB/STRING text;
// DECIMAL(p,s)/NUMERIC(p,s) fixed point of scale s, CURRENCY/MONEY scale 4;
// REAL/SINGLE/FLOAT4 4-byte float; DOUBLE/FLOAT 8-byte float;
// INT/LONG/COUNTER/AUTOINCREMENT 32-bit. Anything else, or no declared
// type: Empty, meaning "take the stored value as it is".
CADOVariant::Type KindOfDeclaredType(const char* pszDeclared, uint8_t& nScale);

// The text the classic run-time's _gcvt gives for `value` with nDigits
// significant digits: %g-like, but an integral value keeps its decimal
// point ("100."), the exponent has at least three digits ("1.5e+020"), and
// digits beyond the 17th are zeros, as that run-time never produced more.
std::string GcvtText(double value, int nDigits);

}  // namespace qd::db
