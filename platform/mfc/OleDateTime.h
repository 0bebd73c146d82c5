// COleDateTime and COleDateTimeSpan: OLE automation dates as the class
// library keeps them, and SYSTEMTIME, the Windows calendar structure that
// one of its constructors takes.
//
// A date is a double m_dt, days since 1899-12-30 00:00, with the time of day
// as the fraction, and a status (valid, invalid, null). Before 1899-12-30
// the OLE rule applies: the integer part counts days back and the fraction
// is still the time of that day, measured away from zero (-1.25 is
// 1899-12-29 06:00). Dates from 0100-01-01 to 9999-12-31 can be split into
// calendar parts; splitting rounds to the nearest second, so 23:59:59.9999
// reads as the next day's 00:00:00, never one second short.
#pragma once

#include <ctime>

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

typedef double DATE;

// Calendar time as Windows gives it (GetLocalTime, FileTimeToSystemTime).

// What the part accessors return for a date that cannot be split.
#define AFX_OLE_DATETIME_ERROR (-1)

class COleDateTimeSpan;

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  // The local time now, in whole seconds.
  static COleDateTime GetCurrentTime();

  // 1899-12-30 00:00, valid.
  COleDateTime() : m_dt(0.0), m_status(valid) {}
  // That day number; invalid when it is not a number or lies outside
  // 0100-01-01 .. 9999-12-31.
  COleDateTime(DATE dtSrc) { *this = dtSrc; }
  // A time_t, taken in local time; invalid when it cannot be.
  COleDateTime(time_t timeSrc) { *this = timeSrc; }
  // Milliseconds and the day of week are ignored.
  COleDateTime(const SYSTEMTIME& systimeSrc) { *this = systimeSrc; }
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
  }

  COleDateTime& operator=(DATE dtSrc);
  COleDateTime& operator=(time_t timeSrc);
  COleDateTime& operator=(const SYSTEMTIME& systimeSrc);

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  operator DATE() const { return m_dt; }

  // 0 on success; 1 when a part is out of range (year 100..9999, a real
  // day of the month, hour 0..23, minute and second 0..59), which makes the
  // date invalid and keeps m_dt. SetDate gives 00:00; SetTime gives that
  // time on 1899-12-30.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
  int SetDate(int nYear, int nMonth, int nDay) { return SetDateTime(nYear, nMonth, nDay, 0, 0, 0); }
  int SetTime(int nHour, int nMin, int nSec) { return SetDateTime(1899, 12, 30, nHour, nMin, nSec); }

  // Calendar parts, rounded to the nearest second; AFX_OLE_DATETIME_ERROR
  // for a date that is not valid or cannot be split. GetDayOfWeek: 1 is
  // Sunday. GetDayOfYear: 1 is January 1.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;
  int GetDayOfYear() const;
  // FALSE, leaving st unchanged, when the date cannot be split.
  BOOL GetAsSystemTime(SYSTEMTIME& st) const;

  // The date through strftime codes ("%Y-%m-%d %H:%M:%S"); empty for an
  // invalid or null date and for an empty format.
  CString Format(LPCTSTR lpszFormat) const;

  // Equal: the same status and, for valid dates, the same instant. Order:
  // valid dates by instant (the OLE rule makes raw values before
  // 1899-12-30 unordered); dates of other statuses by status, then value.
  bool operator==(const COleDateTime& date) const;
  bool operator!=(const COleDateTime& date) const { return !(*this == date); }
  bool operator<(const COleDateTime& date) const;
  bool operator>(const COleDateTime& date) const { return date < *this; }
  bool operator<=(const COleDateTime& date) const { return !(date < *this); }
  bool operator>=(const COleDateTime& date) const { return !(*this < date); }

  // A null operand gives a null result, else an invalid one an invalid
  // result.
  COleDateTime operator+(const COleDateTimeSpan& dateSpan) const;
  COleDateTime operator-(const COleDateTimeSpan& dateSpan) const;
  COleDateTime& operator+=(const COleDateTimeSpan& dateSpan) { return *this = *this + dateSpan; }
  COleDateTime& operator-=(const COleDateTimeSpan& dateSpan) { return *this = *this - dateSpan; }
  COleDateTimeSpan operator-(const COleDateTime& date) const;

  DATE m_dt;                // days since 1899-12-30, OLE rule before it
  DateTimeStatus m_status;  // valid, invalid or null
};

// A length of time in days (fractions for the time of day), with a status.
class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() : m_span(0.0), m_status(valid) {}
  COleDateTimeSpan(double dblSpanSrc) : m_span(dblSpanSrc), m_status(valid) {}
  COleDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) { SetDateTimeSpan(lDays, nHours, nMins, nSecs); }

  void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs);
  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }

  // Whole units, rounded to the nearest second first; a negative span has
  // negative parts.
  LONG GetDays() const;
  LONG GetHours() const;
  LONG GetMinutes() const;
  LONG GetSeconds() const;
  double GetTotalDays() const { return m_span; }
  double GetTotalHours() const { return m_span * 24.0; }
  double GetTotalMinutes() const { return m_span * 24.0 * 60.0; }
  double GetTotalSeconds() const { return m_span * 24.0 * 60.0 * 60.0; }
  operator double() const { return m_span; }

  bool operator==(const COleDateTimeSpan& s) const { return m_status == s.m_status && m_span == s.m_span; }
  bool operator!=(const COleDateTimeSpan& s) const { return !(*this == s); }
  bool operator<(const COleDateTimeSpan& s) const { return m_span < s.m_span; }
  bool operator>(const COleDateTimeSpan& s) const { return m_span > s.m_span; }
  bool operator<=(const COleDateTimeSpan& s) const { return m_span <= s.m_span; }
  bool operator>=(const COleDateTimeSpan& s) const { return m_span >= s.m_span; }

  COleDateTimeSpan operator+(const COleDateTimeSpan& s) const;
  COleDateTimeSpan operator-(const COleDateTimeSpan& s) const;
  COleDateTimeSpan operator-() const;
  COleDateTimeSpan& operator+=(const COleDateTimeSpan& s) { return *this = *this + s; }
  COleDateTimeSpan& operator-=(const COleDateTimeSpan& s) { return *this = *this - s; }

  double m_span;                // days
  DateTimeSpanStatus m_status;  // valid, invalid or null
};
