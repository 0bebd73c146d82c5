// COleDateTime: day numbers to calendar parts and back (the OLE rule before
// 1899-12-30, rounding to the second), statuses, formats, time_t, order and
// arithmetic.
#include "platform/mfc/OleDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// One day number and the parts expected from it; dow runs from 1 for Sunday and doy from 1 for
// January 1.
struct PartsCase {
  double dt;
  int y, mo, d, h, mi, s, dow, doy;
};

// The table covers both sides of day 0, the missing leap day of 1900, rounding on either side of
// half a second, and the first and last days of the range.
TEST(OleDateTime, DayNumbersSplitIntoParts) {
  const double kSecond = 1.0 / 86400.0;
  const PartsCase cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 7, 364},           // a Saturday
      {1.0, 1899, 12, 31, 0, 0, 0, 1, 365},
      {2.0, 1900, 1, 1, 0, 0, 0, 2, 1},
      {0.25, 1899, 12, 30, 6, 0, 0, 7, 364},
      {1.5, 1899, 12, 31, 12, 0, 0, 1, 365},
      {-1.0, 1899, 12, 29, 0, 0, 0, 6, 363},
      {-1.25, 1899, 12, 29, 6, 0, 0, 6, 363},         // the fraction still counts forward
      {-0.5, 1899, 12, 30, 12, 0, 0, 7, 364},
      {-2.75, 1899, 12, 28, 18, 0, 0, 5, 362},
      {45000.5, 2023, 3, 15, 12, 0, 0, 4, 74},
      {60.0, 1900, 2, 28, 0, 0, 0, 4, 59},            // 1900 was not a leap year
      {61.0, 1900, 3, 1, 0, 0, 0, 5, 60},
      {1.0 - 0.0001 * kSecond, 1899, 12, 31, 0, 0, 0, 1, 365},  // 23:59:59.9999 rounds up
      {0.5 + 0.4 * kSecond, 1899, 12, 30, 12, 0, 0, 7, 364},
      {0.5 + 0.6 * kSecond, 1899, 12, 30, 12, 0, 1, 7, 364},
      {-657434.0, 100, 1, 1, 0, 0, 0, 6, 1},
      {2958465.0 + 0.5, 9999, 12, 31, 12, 0, 0, 6, 365},
  };
  for (const PartsCase& c : cases) {
    COleDateTime t(c.dt);
    // Adds the day number to any failure message, since the checks below are the same for each
    // row.
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(COleDateTime::valid, t.GetStatus());
    EXPECT_EQ(c.y, t.GetYear());
    EXPECT_EQ(c.mo, t.GetMonth());
    EXPECT_EQ(c.d, t.GetDay());
    EXPECT_EQ(c.h, t.GetHour());
    EXPECT_EQ(c.mi, t.GetMinute());
    EXPECT_EQ(c.s, t.GetSecond());
    EXPECT_EQ(c.dow, t.GetDayOfWeek());
    EXPECT_EQ(c.doy, t.GetDayOfYear());
  }
}

// The reverse direction: parts go in through SetDateTime and the raw OLE number is checked,
// including the negative rows where the time is subtracted from the day.
TEST(OleDateTime, CalendarValuesGiveDayNumbers) {
  struct Case { int y, mo, d, h, mi, s; double dt; };
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},
      {1899, 12, 30, 6, 0, 0, 0.25},
      {1899, 12, 29, 6, 0, 0, -1.25},
      {1899, 12, 28, 18, 0, 0, -2.75},
      {2023, 3, 15, 12, 0, 0, 45000.5},
      {2000, 2, 29, 0, 0, 0, 36585.0},
  };
  for (const Case& c : cases) {
    COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(COleDateTime::valid, t.GetStatus());
    EXPECT_DOUBLE_EQ(c.dt, (DATE)t) << c.y << "-" << c.mo << "-" << c.d;
  }
  COleDateTime t;
  EXPECT_EQ(0, t.SetDate(2024, 2, 29));
  // SetTime replaces the date as well, so the leap day set just before is gone and the year reads
  // 1899.
  EXPECT_EQ(0, t.SetTime(23, 59, 59));
  EXPECT_EQ(1899, t.GetYear());
  EXPECT_EQ(59, t.GetSecond());
}

// Each row breaks one limit of SetDateTime, among them February 29 in a common year and in 1900,
// and the first value past the end for hour, minute and second.
TEST(OleDateTime, OutOfRangeValuesMakeItInvalid) {
  struct Case { int y, mo, d, h, mi, s; };
  const Case bad[] = {
      {99, 1, 1, 0, 0, 0}, {10000, 1, 1, 0, 0, 0}, {2023, 0, 1, 0, 0, 0}, {2023, 13, 1, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2023, 4, 31, 0, 0, 0}, {2023, 1, 0, 0, 0, 0},
      {2023, 1, 1, 24, 0, 0}, {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60}, {2023, 1, 1, -1, 0, 0},
  };
  for (const Case& c : bad) {
    // Starts from a valid date with a known value, so that the checks can tell a changed status
    // from a changed m_dt.
    COleDateTime t(12.5);
    EXPECT_EQ(1, t.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(COleDateTime::invalid, t.GetStatus());
    EXPECT_EQ(12.5, t.m_dt);  // the value is kept
    EXPECT_EQ(AFX_OLE_DATETIME_ERROR, t.GetYear());
    EXPECT_EQ("", t.Format("%Y"));
  }
  // One number above the range, one below it, and NaN, which is refused by the finite test in
  // InRange.
  for (double dt : {3000000.0, -700000.0, std::nan("")}) {
    COleDateTime t(dt);
    EXPECT_EQ(COleDateTime::invalid, t.GetStatus()) << dt;
  }
}

// The number itself can be split, so the status alone is what makes the accessors and Format
// refuse.
TEST(OleDateTime, NullDateHasNoPartsAndFormatsEmpty) {
  COleDateTime t(45000.5);
  t.SetStatus(COleDateTime::null);
  EXPECT_EQ(COleDateTime::null, t.GetStatus());
  EXPECT_EQ(AFX_OLE_DATETIME_ERROR, t.GetDay());
  EXPECT_EQ("", t.Format("%Y-%m-%d %H:%M:%S"));
  // Distinct non-zero fields, so that a write to st on the failure path would show; wYear must
  // still be 1 afterwards.
  SYSTEMTIME st = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(t.GetAsSystemTime(st));
  EXPECT_EQ(1, st.wYear);
}

TEST(OleDateTime, FormatsTheSystemUses) {
  COleDateTime t(2009, 7, 4, 9, 5, 3);
  EXPECT_EQ("2009-07-04 09:05:03", t.Format("%Y-%m-%d %H:%M:%S"));
  EXPECT_EQ("2009/07/04", t.Format("%Y/%m/%d"));
  EXPECT_EQ("2009-07-04  09:05:03", t.Format("%Y-%m-%d  %H:%M:%S"));
  EXPECT_EQ("1899-12-30 00:00:00", COleDateTime(0.0).Format("%Y-%m-%d %H:%M:%S"));
  EXPECT_EQ("1899-12-29 06:00:00", COleDateTime(-1.25).Format("%Y-%m-%d %H:%M:%S"));
  // Expects %Y to print a three-digit year without a leading zero, which depends on the C
  // library's strftime.
  EXPECT_EQ("100-01-01", COleDateTime(-657434.0).Format("%Y-%m-%d"));
  // %j is tm_yday + 1, so 364 also checks that Format takes one off the day of year.
  EXPECT_EQ("Saturday 364", COleDateTime(0.0).Format("%A %j"));
  EXPECT_EQ("", t.Format(""));
  EXPECT_EQ("", t.Format(nullptr));
  // With the leading blank and the terminator this needs 3002 bytes, so the tries with 256 and
  // 1024 fail and the one with 4096 succeeds.
  EXPECT_EQ(std::string(3000, 'x'), t.Format(std::string(3000, 'x').c_str()).str());  // longer than a first buffer
}

TEST(OleDateTime, SystemTimeAndTimeT) {
  // The third field is the day of the week and the fourth the day of the month. The 0 is ignored
  // on input, and the 999 milliseconds are dropped, not rounded up to second 16.
  SYSTEMTIME st = {2021, 11, 0, 7, 13, 14, 15, 999};
  COleDateTime t(st);
  EXPECT_EQ("2021-11-07 13:14:15", t.Format("%Y-%m-%d %H:%M:%S"));
  SYSTEMTIME back = {};
  ASSERT_TRUE(t.GetAsSystemTime(back));
  // The weekday is worked out from the date, not carried over from st.
  EXPECT_EQ(0, back.wDayOfWeek);  // a Sunday
  EXPECT_EQ(0, back.wMilliseconds);
  EXPECT_EQ(15, back.wSecond);

  // time_t is taken in local time: pin the zone for the check.
  const char* oldTz = std::getenv("TZ");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  // localtime_r need not look at TZ again by itself, so tzset follows each change of the variable.
  tzset();
  // 365 days after 1970-01-01 is 1971-01-01, and 3661 seconds are 01:01:01.
  COleDateTime fromT((time_t)(365 * 86400 + 3661));
  EXPECT_EQ("1971-01-01 01:01:01", fromT.Format("%Y-%m-%d %H:%M:%S"));
  // EST5 is five hours behind UTC, so the same time_t falls on the evening before, in the previous
  // year.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ("1970-12-31 20:01:01", COleDateTime((time_t)(365 * 86400 + 3661)).Format("%Y-%m-%d %H:%M:%S"));
  // An unset TZ differs from an empty one, so it is removed again instead of being set to the
  // empty copy.
  if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();

  COleDateTime now = COleDateTime::GetCurrentTime();
  EXPECT_EQ(COleDateTime::valid, now.GetStatus());
  EXPECT_GE(now.GetYear(), 2020);
  double secs = now.m_dt * 86400.0;  // whole seconds
  // A day fraction cannot hold most seconds exactly; the tolerance absorbs the rounding of the
  // double.
  EXPECT_LT(std::fabs(secs - std::round(secs)), 1e-3);
}

TEST(OleDateTime, OrderFollowsTimeAcrossTheOleRule) {
  // -1.25 (12-29 06:00) is later than -1.0 (12-29 00:00) although smaller.
  EXPECT_TRUE(COleDateTime(-1.25) > COleDateTime(-1.0));
  // On the linear scale these are -1.0 and 0.5, a day and a half apart, although the raw numbers
  // differ by only 0.5.
  EXPECT_TRUE(COleDateTime(-1.0) < COleDateTime(-0.5));
  EXPECT_TRUE(COleDateTime(-0.5) == COleDateTime(0.5));  // one instant, two spellings
  EXPECT_TRUE(COleDateTime(1.0) >= COleDateTime(1.0));
  COleDateTime a(1.0), b(1.0);
  b.SetStatus(COleDateTime::null);
  EXPECT_FALSE(a == b);  // same value, other status
  EXPECT_TRUE(a != b);
}

// Results are checked as raw OLE numbers, so each sum has to go to the linear scale and back
// correctly.
TEST(OleDateTime, ArithmeticWithSpans) {
  COleDateTime t(-1.0);
  // Adding six hours makes the raw number smaller: linear -1.0 + 0.25 = -0.75, stored as -1.25.
  EXPECT_DOUBLE_EQ(-1.25, (DATE)(t + COleDateTimeSpan(0.25)));
  EXPECT_DOUBLE_EQ(-1.75, (DATE)(COleDateTime(0.0) - COleDateTimeSpan(0.25)));  // 12-29 18:00
  EXPECT_DOUBLE_EQ(1.0, (DATE)(COleDateTime(-1.25) + COleDateTimeSpan(1, 18, 0, 0)));  // 12-31 00:00
  // From 06:30:15 to 12:00:00 on the next day is 1 day, 5 hours, 29 minutes and 45 seconds.
  COleDateTimeSpan d = COleDateTime(2023, 3, 15, 12, 0, 0) - COleDateTime(2023, 3, 14, 6, 30, 15);
  EXPECT_EQ(1, d.GetDays());
  EXPECT_EQ(5, d.GetHours());
  EXPECT_EQ(29, d.GetMinutes());
  EXPECT_EQ(45, d.GetSeconds());
  COleDateTimeSpan neg = -d;
  EXPECT_EQ(-1, neg.GetDays());
  EXPECT_EQ(-5, neg.GetHours());
  EXPECT_DOUBLE_EQ(-d.GetTotalHours(), neg.GetTotalHours());

  COleDateTime n;
  n.SetStatus(COleDateTime::null);
  EXPECT_EQ(COleDateTime::null, (n + COleDateTimeSpan(1.0)).GetStatus());
  COleDateTime inv;
  inv.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(COleDateTime::invalid, (inv + COleDateTimeSpan(1.0)).GetStatus());
  // Subtracting two dates gives a span, so the null status has to arrive in the span's own enum.
  EXPECT_EQ(COleDateTimeSpan::null, (n - COleDateTime(1.0)).GetStatus());
  COleDateTime acc(1.0);
  acc += COleDateTimeSpan(0.5);
  acc -= COleDateTimeSpan(2.0);
  // 1.0 + 0.5 - 2.0 is -0.5 on the linear scale; its floor is -1 and its fraction 0.5, hence -1.5.
  EXPECT_DOUBLE_EQ(-1.5, (DATE)acc);  // 12-29 12:00
}

}  // namespace
