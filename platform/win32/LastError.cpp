// The per-thread last error and the one errno-to-Windows-code table.
#include "platform/win32/LastError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {
thread_local DWORD t_lastError = 0;

using qd::win32::ErrnoMapping;

// Where Windows distinguishes cases that share one errno (ERROR_FILE_EXISTS
// from CreateFile, ERROR_ALREADY_EXISTS from CreateDirectory) the caller
// sets the precise code itself; this table gives the common meaning.
constexpr ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    // A FIFO, socket or device refused where a file was wanted: denied, as
    // Windows denies opening a directory as a file.
    {ENXIO, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EIO, ERROR_IO_DEVICE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {ENODATA, ERROR_FILE_NOT_FOUND},
    {EPIPE, ERROR_BROKEN_PIPE},
    {EAGAIN, ERROR_BUSY},
};
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace qd::win32 {

DWORD ErrorFromErrno(int err) {
  for (const ErrnoMapping& entry : kErrnoTable) {
    if (entry.nErrno == err) return entry.dwCode;
  }
  static std::mutex s_mutex;
  static std::set<int> s_logged;  // guarded by s_mutex
  std::lock_guard<std::mutex> lock(s_mutex);
  if (s_logged.insert(err).second) {
    std::fprintf(stderr, "qdplatform: unmapped errno %d (%s) reported as ERROR_GEN_FAILURE\n", err,
                 std::strerror(err));
  }
  return ERROR_GEN_FAILURE;
}

std::span<const ErrnoMapping> ErrnoMappings() { return kErrnoTable; }

DWORD SetLastErrorFromErrno() {
  DWORD code = ErrorFromErrno(errno);
  SetLastError(code);
  return code;
}

}  // namespace qd::win32
