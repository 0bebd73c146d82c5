// Tests of FILETIME and SYSTEMTIME conversions: fixed dates, limits, local
// time through the current offset.
#include <gtest/gtest.h>

#include "platform/win32/FileTime.h"
#include "platform/win32/LastError.h"

// Checks the calendar conversions in both directions against fixed tick values, then the refusal
// of impossible dates, then the local time shift and the comparison. Expected local values are
// computed from LocalUtcOffset, so the tests do not depend on the machine's time zone.
TEST(FileTime, KnownDatesConvertBothWays) {
  struct Case {
    uint64_t ticks;
    SYSTEMTIME st;  // year, month, day of week, day, h, m, s, ms
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {125911584000000000ull, {2000, 1, 6, 1, 0, 0, 0, 0}},
      {125962560000000000ull, {2000, 2, 2, 29, 0, 0, 0, 0}},
      {132539328004560000ull, {2021, 1, 5, 1, 0, 0, 0, 456}},
      {133485407990000000ull, {2023, 12, 0, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    FILETIME ft = qd::win32::FileTimeOf(c.ticks);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    // Converting back must give the same ticks, so the cases hold whole milliseconds.
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
    EXPECT_EQ(qd::win32::TicksOf(back), c.ticks);
  }
}

TEST(FileTime, InvalidTimesAreRefused) {
  SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 13, 0, 1, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0},
      {2024, 4, 0, 31, 0, 0, 0, 0},  {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
      {2024, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    // Cleared on each pass, so an error code left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  }
  // The high half 0x80000000 makes 2^63 ticks, one more than the largest accepted value.
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST(FileTime, LocalTimeUsesTheCurrentOffsetBothWays) {
  FILETIME utc = qd::win32::FileTimeOf(132539328000000000ull), local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // Compared as signed numbers, because the difference is negative west of UTC.
  EXPECT_EQ((int64_t)(qd::win32::TicksOf(local) - qd::win32::TicksOf(utc)),
            qd::win32::LocalUtcOffset() * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(CompareFileTime(&utc, &back), 0);

  // The low halves are 1 and 0 and the high halves 0 and 1, so a comparison of low halves alone
  // would fail.
  FILETIME earlier = qd::win32::FileTimeOf(1), later = qd::win32::FileTimeOf(0x100000000ull);
  EXPECT_EQ(CompareFileTime(&earlier, &later), -1);
  EXPECT_EQ(CompareFileTime(&later, &earlier), 1);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_GE(now.wYear, 2024);
}
