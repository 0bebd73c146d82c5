// COleDateTime and COleDateTimeSpan: conversions between OLE day numbers,
// calendar parts and time_t, formatting, comparison and arithmetic.
//
// Internally a date is turned into a "linear" day count, in which every
// instant is day + fraction with the fraction always forward in time; the
// OLE rule is applied only when converting to and from m_dt.
#include "platform/mfc/OleDateTime.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// 0100-01-01 and the day after 9999-12-31 as OLE day numbers.
constexpr double kMinDate = -657434.0;
// Exclusive bound: 9999-12-31 at any time of day lies below it, so a day number of exactly this
// value is already out of range.
constexpr double kEndDate = 2958466.0;
// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochShift = -25569;

// Filled by Split, which works out all fields from one rounded count of seconds, so a time that
// rounds up to midnight also moves the day, weekday and day of year.
struct Parts {
  int nYear, nMonth, nDay, nHour, nMinute, nSecond;
  int nDayOfWeek;  // 1 = Sunday
  int nDayOfYear;  // 1 = January 1
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based civil calendar conversion).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  // Floor division: plain division rounds toward zero and would put negative years in the wrong
  // 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  // Days from March 1, with months numbered from March as 0. April is 1, and (153 * 1 + 2) / 5 =
  // 31, the length of March.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + (int64_t)doe - 719468;
}

// Undoes DaysFromCivil step by step: era, year of the era, day of the March-based year, then month
// and day.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = (unsigned)(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the final term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = (int)(doy - (153 * mp + 2) / 5 + 1);
  m = (int)(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year that follows their March-based year.
  y = (int)((int64_t)yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m in 1..12, since it indexes the table directly.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The lower bound is one day below kMinDate because times on 0100-01-01 run away from zero: 18:00
// that day is -657434.75.
bool InRange(double dt) { return std::isfinite(dt) && dt > kMinDate - 1.0 && dt < kEndDate; }

// Before day 0 the fraction is turned round to run forward: -1.25 becomes -1 + 0.25 = -0.75. Both
// -0.5 and 0.5 give 0.5, since the two name the same instant.
double ToLinear(double dt) {
  if (dt >= 0.0) return dt;
  double day = std::trunc(dt);
  return day + (day - dt);
}

// Inverse of ToLinear: -0.75 has floor -1 and fraction 0.25, giving -1.25. The result never lies
// strictly between -1 and 0, so noon on 1899-12-30 comes back as 0.5.
double FromLinear(double linear) {
  if (linear >= 0.0) return linear;
  double day = std::floor(linear);
  double frac = linear - day;
  return frac == 0.0 ? day : day - frac;
}

bool Split(const COleDateTime& date, Parts& parts) {
  if (date.m_status != COleDateTime::valid || !InRange(date.m_dt)) return false;
  // Rounding the whole instant, not the time alone, lets a carry run from seconds up to the year.
  int64_t total = std::llround(ToLinear(date.m_dt) * 86400.0);
  // Floor division keeps secs in 0..86399 for negative totals too. For -1.25 the total is -64800,
  // so days is -1 and secs is 21600, which is 06:00.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  int64_t secs = total - days * 86400;
  if ((double)days >= kEndDate) return false;  // rounded past 9999-12-31
  int64_t civil = days + kEpochShift;
  CivilFromDays(civil, parts.nYear, parts.nMonth, parts.nDay);
  if (parts.nYear < 100) return false;
  parts.nHour = (int)(secs / 3600);
  parts.nMinute = (int)(secs / 60 % 60);
  parts.nSecond = (int)(secs % 60);
  // 1899-12-30 was a Saturday.
  parts.nDayOfWeek = (int)(((days + 6) % 7 + 7) % 7) + 1;
  parts.nDayOfYear = (int)(civil - DaysFromCivil(parts.nYear, 1, 1)) + 1;
  return true;
}

// Null outranks invalid, whichever operand holds it. The values are passed in because dates and
// spans have separate status enums.
template <class T>
T CombineStatus(T a, T b, T nullValue, T invalidValue, T validValue) {
  if (a == nullValue || b == nullValue) return nullValue;
  if (a == invalidValue || b == invalidValue) return invalidValue;
  return validValue;
}

}  // namespace

// ---- COleDateTime ----------------------------------------------------------

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(std::time(nullptr)); }

// The number is stored even when it is out of range; only the status tells.
COleDateTime& COleDateTime::operator=(DATE dtSrc) {
  m_dt = dtSrc;
  m_status = InRange(dtSrc) ? valid : invalid;
  return *this;
}

COleDateTime& COleDateTime::operator=(time_t timeSrc) {
  struct tm tmLocal;
  if (localtime_r(&timeSrc, &tmLocal) == nullptr) {
    m_status = invalid;
    return *this;
  }
  // struct tm counts years from 1900 and months from 0. A year outside 100..9999 is turned down by
  // SetDateTime and leaves the date invalid.
  SetDateTime(tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min,
              tmLocal.tm_sec > 59 ? 59 : tmLocal.tm_sec);  // a leap second reads as :59
  return *this;
}

COleDateTime& COleDateTime::operator=(const SYSTEMTIME& st) {
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  return *this;
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  // The month is tested before DaysInMonth is called, and the short circuit keeps a bad month from
  // indexing its table.
  if (nYear < 100 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) ||
      nHour < 0 || nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59) {
    m_status = invalid;
    return 1;
  }
  double day = (double)(DaysFromCivil(nYear, (unsigned)nMonth, (unsigned)nDay) - kEpochShift);
  double time = (nHour * 3600 + nMin * 60 + nSec) / 86400.0;
  // Applies the OLE rule: 1899-12-29 06:00 has day -1 and time 0.25, and is stored as -1 - 0.25 =
  // -1.25.
  m_dt = day >= 0.0 ? day + time : day - time;
  m_status = valid;
  return 0;
}

// This and the other part accessors each run the full split again; GetAsSystemTime gets its fields
// from a single one.
int COleDateTime::GetYear() const {
  Parts p;
  return Split(*this, p) ? p.nYear : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetMonth() const {
  Parts p;
  return Split(*this, p) ? p.nMonth : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDay() const {
  Parts p;
  return Split(*this, p) ? p.nDay : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetHour() const {
  Parts p;
  return Split(*this, p) ? p.nHour : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetMinute() const {
  Parts p;
  return Split(*this, p) ? p.nMinute : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetSecond() const {
  Parts p;
  return Split(*this, p) ? p.nSecond : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDayOfWeek() const {
  Parts p;
  return Split(*this, p) ? p.nDayOfWeek : AFX_OLE_DATETIME_ERROR;
}
int COleDateTime::GetDayOfYear() const {
  Parts p;
  return Split(*this, p) ? p.nDayOfYear : AFX_OLE_DATETIME_ERROR;
}

BOOL COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
  Parts p;
  if (!Split(*this, p)) return FALSE;
  st.wYear = (WORD)p.nYear;
  st.wMonth = (WORD)p.nMonth;
  // SYSTEMTIME counts weekdays from Sunday as 0, Parts from 1.
  st.wDayOfWeek = (WORD)(p.nDayOfWeek - 1);
  st.wDay = (WORD)p.nDay;
  st.wHour = (WORD)p.nHour;
  st.wMinute = (WORD)p.nMinute;
  st.wSecond = (WORD)p.nSecond;
  st.wMilliseconds = 0;
  return TRUE;
}

CString COleDateTime::Format(LPCTSTR lpszFormat) const {
  Parts p;
  if (lpszFormat == nullptr || *lpszFormat == '\0' || !Split(*this, p)) return CString();
  struct tm t = {};
  t.tm_year = p.nYear - 1900;
  t.tm_mon = p.nMonth - 1;
  t.tm_mday = p.nDay;
  t.tm_hour = p.nHour;
  t.tm_min = p.nMinute;
  t.tm_sec = p.nSecond;
  t.tm_wday = p.nDayOfWeek - 1;
  t.tm_yday = p.nDayOfYear - 1;
  // Negative means that it is not known whether daylight saving time applies.
  t.tm_isdst = -1;
  // strftime gives 0 both for an empty result and for a short buffer; a
  // leading blank makes the first case tell itself apart.
  std::string fmt = std::string(" ") + lpszFormat;
  // Tries 256 bytes and then four times as much each round, up to 64 KB; a result that does not
  // fit even there comes back empty.
  std::string buf(256, '\0');
  for (;;) {
    size_t n = std::strftime(&buf[0], buf.size(), fmt.c_str(), &t);
    if (n != 0) return CString(buf.substr(1, n - 1));
    if (buf.size() >= 64 * 1024) return CString();
    buf.resize(buf.size() * 4);
  }
}

bool COleDateTime::operator==(const COleDateTime& date) const {
  if (m_status != date.m_status) return false;
  // Raw values would not do here: -0.5 and 0.5 are the same noon.
  if (m_status == valid) return ToLinear(m_dt) == ToLinear(date.m_dt);
  return m_dt == date.m_dt;
}

bool COleDateTime::operator<(const COleDateTime& date) const {
  if (m_status == valid && date.m_status == valid) return ToLinear(m_dt) < ToLinear(date.m_dt);
  // Follows the enum values, so valid sorts before invalid and invalid before null.
  if (m_status != date.m_status) return m_status < date.m_status;
  return m_dt < date.m_dt;
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& dateSpan) const {
  COleDateTime result;
  // Compared as int because the date and span statuses are different enum types with the same
  // numbers.
  int status = CombineStatus<int>(m_status, dateSpan.m_status, null, invalid, valid);
  if (status != valid) {
    result.m_status = (DateTimeStatus)status;
    return result;
  }
  // The sum is made on the linear scale, where -1.25 + 1.75 is -0.75 + 1.75 = 1.0. Assigning a
  // DATE also checks the range, so a sum beyond the calendar becomes invalid.
  result = FromLinear(ToLinear(m_dt) + dateSpan.m_span);
  return result;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& dateSpan) const { return *this + (-dateSpan); }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const {
  COleDateTimeSpan span;
  int status = CombineStatus<int>(m_status, date.m_status, null, invalid, valid);
  if (status != valid) {
    span.m_status = status == null ? COleDateTimeSpan::null : COleDateTimeSpan::invalid;
    return span;
  }
  span.m_span = ToLinear(m_dt) - ToLinear(date.m_dt);
  return span;
}

// ---- COleDateTimeSpan ------------------------------------------------------

void COleDateTimeSpan::SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) {
  // Parts are not range-checked and may be negative or exceed their unit: 36 hours count as 1.5
  // days. Working in double keeps large hour counts from overflowing int.
  m_span = lDays + ((double)nHours * 3600.0 + (double)nMins * 60.0 + nSecs) / 86400.0;
  m_status = valid;
}

namespace {
// Rounding once here makes the four part accessors agree on the same second. Infinity and NaN read
// as zero.
int64_t SpanSeconds(double span) { return std::isfinite(span) ? std::llround(span * 86400.0) : 0; }
}  // namespace

// Division and remainder truncate toward zero, so each part carries the sign of the span. For
// -106185 seconds the four accessors give -1 day, -5 hours, -29 minutes and -45 seconds.
LONG COleDateTimeSpan::GetDays() const { return (LONG)(SpanSeconds(m_span) / 86400); }
LONG COleDateTimeSpan::GetHours() const { return (LONG)(SpanSeconds(m_span) % 86400 / 3600); }
LONG COleDateTimeSpan::GetMinutes() const { return (LONG)(SpanSeconds(m_span) % 3600 / 60); }
LONG COleDateTimeSpan::GetSeconds() const { return (LONG)(SpanSeconds(m_span) % 60); }

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& s) const {
  COleDateTimeSpan r(m_span + s.m_span);
  // The constructor has set valid, so the combined status must be written after it. The sum is
  // kept whatever the status.
  r.m_status = CombineStatus(m_status, s.m_status, null, invalid, valid);
  return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& s) const { return *this + (-s); }

COleDateTimeSpan COleDateTimeSpan::operator-() const {
  COleDateTimeSpan r(-m_span);
  r.m_status = m_status;
  return r;
}
