// File times and calendar times. A FILETIME counts 100-nanosecond intervals
// since 1601-01-01 UTC; a SYSTEMTIME is its calendar form. Conversions
// between UTC and local time use the current offset from UTC (as Windows
// does for FILETIME), through one helper, qd::win32::LocalUtcOffset.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;


typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// The local form of a UTC file time (and back), with the current offset.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// FALSE (ERROR_INVALID_PARAMETER) for a time past the year 30827, or a
// calendar date that does not exist (wDayOfWeek is ignored).
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
// -1, 0 or 1 as the first time is earlier, equal or later.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

namespace qd::win32 {

// Seconds to add to UTC to get local time now (the one helper of every
// UTC/local conversion of the layer).
int64_t LocalUtcOffset();

// 100-ns ticks since 1601 of a Unix time; the inverse gives seconds and
// nanoseconds (floor division, so times before 1970 work).
uint64_t TicksFromUnix(int64_t seconds, int64_t nanoseconds);
void UnixFromTicks(uint64_t ticks, int64_t& seconds, int64_t& nanoseconds);

inline uint64_t TicksOf(const FILETIME& ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeOf(uint64_t ticks) {
  return FILETIME{(DWORD)(ticks & 0xffffffffu), (DWORD)(ticks >> 32)};
}

}  // namespace qd::win32
