// The calling thread's last error (GetLastError/SetLastError) and the
// Windows error codes that the platform layer reports. Every failing call
// of platform/win32 sets one of these codes; a host errno becomes a code
// through one table (ErrorFromErrno), so that all calls agree.
#pragma once

#include <span>

#include "platform/base/WinTypes.h"

#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS                0L
#endif
#define NO_ERROR                     0L
#define ERROR_INVALID_FUNCTION       1L
#define ERROR_FILE_NOT_FOUND         2L
#define ERROR_PATH_NOT_FOUND         3L
#define ERROR_TOO_MANY_OPEN_FILES    4L
#define ERROR_ACCESS_DENIED          5L
#define ERROR_INVALID_HANDLE         6L
#define ERROR_NOT_ENOUGH_MEMORY      8L
#define ERROR_BAD_FORMAT             11L
#define ERROR_INVALID_DATA           13L
#define ERROR_OUTOFMEMORY            14L
#define ERROR_INVALID_DRIVE          15L
#define ERROR_CURRENT_DIRECTORY      16L
#define ERROR_NOT_SAME_DEVICE        17L
#define ERROR_NO_MORE_FILES          18L
#define ERROR_WRITE_PROTECT          19L
#define ERROR_SEEK                   25L
#define ERROR_WRITE_FAULT            29L
#define ERROR_READ_FAULT             30L
#define ERROR_GEN_FAILURE            31L
#define ERROR_SHARING_VIOLATION      32L
#define ERROR_LOCK_VIOLATION         33L
#define ERROR_HANDLE_EOF             38L
#define ERROR_HANDLE_DISK_FULL       39L
#define ERROR_NOT_SUPPORTED          50L
#define ERROR_BAD_NETPATH            53L
#define ERROR_NETWORK_ACCESS_DENIED  65L
#define ERROR_BAD_NET_NAME           67L
#define ERROR_FILE_EXISTS            80L
#define ERROR_CANNOT_MAKE            82L
#define ERROR_INVALID_PARAMETER      87L
#define ERROR_BROKEN_PIPE            109L
#define ERROR_BUFFER_OVERFLOW        111L
#define ERROR_DISK_FULL              112L
#define ERROR_INSUFFICIENT_BUFFER    122L
#define ERROR_INVALID_NAME           123L
#define ERROR_INVALID_LEVEL          124L
#define ERROR_MOD_NOT_FOUND          126L
#define ERROR_PROC_NOT_FOUND         127L
#define ERROR_NEGATIVE_SEEK          131L
#define ERROR_DIR_NOT_EMPTY          145L
#define ERROR_BUSY                   170L
#define ERROR_ALREADY_EXISTS         183L
#define ERROR_BAD_EXE_FORMAT         193L
#define ERROR_FILENAME_EXCED_RANGE   206L
#define ERROR_MORE_DATA              234L
#define ERROR_NOT_READY              21L
#define ERROR_DIRECTORY              267L
#define ERROR_INVALID_ADDRESS        487L
#define ERROR_IO_DEVICE              1117L
#define ERROR_NO_ASSOCIATION         1155L
#define ERROR_NOT_LOCKED             158L
#define ERROR_CANT_RESOLVE_FILENAME  1921L

// The calling thread's last error code; each thread has its own.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace qd::win32 {

// The Windows code for a host errno value. An errno missing from the table
// is logged once (to stderr, naming it) and becomes ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err);

// SetLastError(ErrorFromErrno(errno)); returns the code set.
DWORD SetLastErrorFromErrno();

// One row of that table.
struct ErrnoMapping {
  int nErrno;    // the host's errno value
  DWORD dwCode;  // the Windows code it becomes
};
// The whole table, for tests that check every errno this layer knows.
std::span<const ErrnoMapping> ErrnoMappings();

}  // namespace qd::win32
