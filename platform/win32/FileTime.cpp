// FILETIME and SYSTEMTIME conversions; see FileTime.h. The calendar maths is
// the proleptic Gregorian day count (days from civil and back), which holds
// for every year a FILETIME can name.
#include "platform/win32/FileTime.h"

#include <ctime>

#include "platform/win32/LastError.h"

namespace qd::win32 {
namespace {

// Converts between 100-nanosecond ticks, Unix times and calendar fields. Ticks are the meeting
// point: a calendar date becomes a day number, then seconds, then ticks, and the way back divides
// in the same order. Day numbers count from 1970 and ticks from 1601, so both directions shift by
// kSecondsFrom1601To1970. Local time is a plain shift of the ticks by LocalUtcOffset.
constexpr int64_t kTicksPerSecond = 10000000;
// Exactly 134774 days of 86400 seconds, so dividing it by 86400 loses nothing.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr uint64_t kMaxTicks = 0x7fffffffffffffffULL;

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 2000-02-29 becomes year 1999 with
  // era 4, yoe 399, doy 365 and doe 146096, giving day 11016.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  // For months after February the -3 wraps in unsigned arithmetic and still gives 0 for March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (int64_t)doe - 719468;
}

// Reverses DaysFromCivil: day 11016 gives era 4, doe 146096, yoe 399, doy 365 and mp 11, which is
// 29 February 2000.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = (unsigned)(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (int64_t)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ShiftTicks(const FILETIME* in, LPFILETIME out, int64_t seconds) {
  if (in == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int64_t ticks = (int64_t)TicksOf(*in) + seconds * kTicksPerSecond;
  // A shift to before 1601 stops at zero instead of wrapping to a huge unsigned value.
  if (ticks < 0) ticks = 0;
  *out = FileTimeOf((uint64_t)ticks);
  return true;
}

}  // namespace

int64_t LocalUtcOffset() {
  time_t now = time(nullptr);
  struct tm local;
  // Falls back to UTC when the local time cannot be found.
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

uint64_t TicksFromUnix(int64_t seconds, int64_t nanoseconds) {
  int64_t s = seconds + kSecondsFrom1601To1970;
  // Times before 1601 have no tick value and become 0.
  if (s < 0) return 0;
  return (uint64_t)s * kTicksPerSecond + (uint64_t)(nanoseconds / 100);
}

void UnixFromTicks(uint64_t ticks, int64_t& seconds, int64_t& nanoseconds) {
  // One tick before 1970 gives -1 second and 999999900 nanoseconds: the seconds may be negative,
  // the nanoseconds not.
  seconds = (int64_t)(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  nanoseconds = (int64_t)(ticks % kTicksPerSecond) * 100;
}

}  // namespace qd::win32

using namespace qd::win32;

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return ShiftTicks(fileTime, localFileTime, LocalUtcOffset()) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  return ShiftTicks(localFileTime, fileTime, -LocalUtcOffset()) ? TRUE : FALSE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr || TicksOf(*fileTime) > kMaxTicks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t ticks = TicksOf(*fileTime);
  uint64_t totalSeconds = ticks / kTicksPerSecond;
  // Negative before 1970: ticks 0 give day -134774.
  int64_t days = (int64_t)(totalSeconds / 86400) - kSecondsFrom1601To1970 / 86400;
  uint64_t secondOfDay = totalSeconds % 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  systemTime->wYear = (WORD)y;
  systemTime->wMonth = (WORD)m;
  systemTime->wDay = (WORD)d;
  // 1970-01-01 was a Thursday.
  systemTime->wDayOfWeek = (WORD)(((days % 7) + 11) % 7);
  systemTime->wHour = (WORD)(secondOfDay / 3600);
  systemTime->wMinute = (WORD)(secondOfDay / 60 % 60);
  systemTime->wSecond = (WORD)(secondOfDay % 60);
  systemTime->wMilliseconds = (WORD)(ticks % kTicksPerSecond / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  // The month is checked before DaysInMonth uses it as an index.
  if (st == nullptr || fileTime == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kSecondsFrom1601To1970 / 86400;
  uint64_t seconds = (uint64_t)days * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
  *fileTime = FileTimeOf(seconds * kTicksPerSecond + st->wMilliseconds * 10000ull);
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime == nullptr) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  *fileTime = FileTimeOf(TicksFromUnix(now.tv_sec, now.tv_nsec));
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  FILETIME now, local;
  GetSystemTimeAsFileTime(&now);
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, systemTime);
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
  // A null argument gives the same answer as equal times.
  if (first == nullptr || second == nullptr) return 0;
  uint64_t a = TicksOf(*first), b = TicksOf(*second);
  return a < b ? -1 : a > b ? 1 : 0;
}
