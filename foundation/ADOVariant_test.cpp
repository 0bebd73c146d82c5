// The declared-type rules and the _gcvt-style number texts.
#include "foundation/ADOVariant.h"

#include <gtest/gtest.h>

using qd::db::GcvtText;
using qd::db::KindOfDeclaredType;

// Checks the variant's helpers without a database: two tables drive the declared-type mapping and
// the number text, and a last test reads data words and integer conversions directly. The type
// table includes names that contain another rule's word, such as LONGTEXT and LONGBINARY, so
// reordering the rules shows up here.
TEST(ADOVariant, DeclaredTypesGiveVariantTypes) {
  struct Case {
    const char* decl;
    CADOVariant::Type type;
    int scale;
  } cases[] = {
      {"SMALLINT", CADOVariant::I2, 0},      {"short", CADOVariant::I2, 0},
      {"INTEGER", CADOVariant::I4, 0},       {"LONG", CADOVariant::I4, 0},
      {"COUNTER", CADOVariant::I4, 0},       {"DATETIME", CADOVariant::Date, 0},
      {"TEXT", CADOVariant::Text, 0},        {"VARCHAR(255)", CADOVariant::Text, 0},
      {"MEMO", CADOVariant::Text, 0},        {"LONGTEXT", CADOVariant::Text, 0},
      {"LONGBINARY", CADOVariant::Bytes, 0}, {"BLOB", CADOVariant::Bytes, 0},
      {"BIT", CADOVariant::Bool, 0},         {"BOOLEAN", CADOVariant::Bool, 0},
      {"BYTE", CADOVariant::UI1, 0},         {"REAL", CADOVariant::R4, 0},
      {"DOUBLE", CADOVariant::R8, 0},        {"FLOAT", CADOVariant::R8, 0},
      {"DECIMAL(10,2)", CADOVariant::Decimal, 2}, {"CURRENCY", CADOVariant::Decimal, 4},
      {"", CADOVariant::Empty, 0},           {nullptr, CADOVariant::Empty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl ? c.decl : "(null)");
    // Starts at a value no row expects, so a path that leaves the scale unset fails, including the
    // null and empty declarations.
    uint8_t scale = 99;
    EXPECT_EQ(c.type, KindOfDeclaredType(c.decl, scale));
    EXPECT_EQ(c.scale, scale);
  }
}

// The rows sit on both sides of each switch of notation: at 12 digits, exponent 11 stays
// positional and 12 does not; exponent -3 stays positional and -5 does not.
TEST(ADOVariant, GcvtTextMatchesTheClassicRuntime) {
  struct Case {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {-1234567890.123, 12, "-1234567890.12"},
      {-12345678901.23, 12, "-12345678901.2"},
      {-123456789012.3, 12, "-123456789012."},
      {-1234567890123.0, 12, "-1.23456789012e+012"},
      {-0.00123456789012, 12, "-0.00123456789012"},
      {-0.0000123456789012, 12, "-1.23456789012e-005"},
      {100.0, 10, "100."},
      {0.0, 10, "0."},
      {1.5, 10, "1.5"},
      {1e20, 10, "1.e+020"},
      {0.1, 20, "0.10000000000000001"},
      {(double)1.1f, 10, "1.100000024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, GcvtText(c.value, c.digits));
  }
}

TEST(ADOVariant, DataWordIsZeroFilledBeforeTheTypedMember) {
  // A 16-bit -1 read as a 32-bit word, without conversion.
  EXPECT_EQ(0x0000FFFF, CADOVariant::MakeI2(-1).DataWord32());
  EXPECT_EQ(-1, CADOVariant::MakeI2(-1).DataWord16());
  EXPECT_EQ(-1, CADOVariant::MakeBool(true).DataWord16());
  // Reads all 32 bits although only 16 were written, so leftover upper bits would show.
  EXPECT_EQ(0, CADOVariant::MakeBool(false).DataWord32());
  int64_t n = 0;
  // 1234 at scale 2 is 12.34, which rounds to 12.
  EXPECT_TRUE(CADOVariant::MakeDecimal(1234, 2).ToInteger(n));
  EXPECT_EQ(12, n);
  // Text is not parsed, even when it spells a number.
  EXPECT_FALSE(CADOVariant::MakeText("12").ToInteger(n));
}
