// File handles over host descriptors; see FileHandle.h.
#include "platform/win32/FileHandle.h"

#include <cerrno>
#include <climits>

#include "platform/win32/DriveMap.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/LastError.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// Implements Windows file handles on top of host file descriptors. CreateFile turns a path, access
// bits and a disposition into host open flags and wraps the resulting descriptor in a
// QdFileObject. The other calls get that object back from the handle through FileOf, make a host
// call on m_nFd and turn errno into a Windows last error. SetFilePointer and SetFilePointerEx
// share Seek; LockFile and UnlockFile share LockRange. Reads, writes, pointer moves and
// SetEndOfFile work on the one file position that the host keeps for the descriptor.
class QdFileObject : public QdKernelObject {
 public:
  explicit QdFileObject(int fd) : m_nFd(fd) {}
  int m_nFd;  // owned; closed when the last handle goes

 protected:
  // A close can report that written data never reached the disk (EIO, or
  // ENOSPC on a network file system), so CloseHandle passes its error on.
  BOOL CloseHostResources() override {
    // The descriptor is taken out of the object before the close, so a second call finds -1,
    // closes nothing and returns TRUE. Otherwise it could close an unrelated file that had been
    // given the same number.
    int fd = m_nFd;
    m_nFd = -1;
    // The descriptor is gone after close() even when it reports an error;
    // EINTR must not lead to a second close.
    if (fd >= 0 && sys::Close(fd) != 0 && errno != EINTR) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    return TRUE;
  }
};

// Sets the last error itself when the handle is not a file object, so callers just return their
// own failure value on nullptr.
QdFileObject* FileOf(HANDLE handle) {
  QdFileObject* file = QdKernelObject::Cast<QdFileObject>(handle);
  if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool Seek(QdFileObject* file, int64_t distance, DWORD method, int64_t& result) {
  // An unknown move method becomes -1 and is refused here, before the host sees it.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The result is a full 64-bit position; a failed lseek leaves the old position in place.
  off_t pos = sys::Lseek(file->m_nFd, (off_t)distance, whence);
  if (pos < 0) {
    // Windows names a move before the start ERROR_NEGATIVE_SEEK.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    return false;
  }
  result = pos;
  return true;
}

}  // namespace
}  // namespace qd::win32

using namespace qd::win32;

HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                  DWORD flagsAndAttributes, HANDLE) {
  HostPathInfo info;
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!ResolvePath(fileName, info)) return INVALID_HANDLE_VALUE;
  bool read = (desiredAccess & GENERIC_READ) != 0;
  bool write = (desiredAccess & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  struct stat st;
  // Taken before the open because O_CREAT hides whether the file was already there. The directory
  // test, the read-only test, the attribute step and the final last error depend on this answer.
  bool exists = sys::Stat(info.strHost.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || write) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Replaces the flags computed from the access bits: a host directory can be opened for reading
    // but not for writing. O_DIRECTORY also selects the plain open below, since OpenRegularFile is
    // meant for regular files.
    flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  }
  // OPEN_EXISTING adds no flag, so a missing file fails in the open itself. O_EXCL makes the host
  // do the existence test and the creation of CREATE_NEW as one step.
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Truncating needs write access on the host, and O_TRUNC with O_RDONLY is undefined in POSIX.
  // CREATE_ALWAYS with GENERIC_READ alone therefore opens with O_RDWR. TRUNCATE_EXISTING cannot
  // get here without write access, as the switch has refused it.
  if ((flags & O_TRUNC) && !write) flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // The mode bit is tested by hand because a process with root rights would pass the host's own
  // permission check.
  if (exists && write && !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);  // a read-only file, also for its owner
    return INVALID_HANDLE_VALUE;
  }
  // The mode matters just for a file that this open creates. A new file with mode 0444 can still
  // be written through the descriptor that created it, so a read-only file can be filled after
  // creation.
  bool readOnlyNew = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A FIFO, socket or device is no file to Windows: it is refused without
  // being opened (OpenRegularFile), rather than waited on.
  int fd = (flags & O_DIRECTORY) ? sys::Open(info.strHost.c_str(), flags, 0)
                                 : OpenRegularFile(info.strHost, flags, readOnlyNew ? 0444 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else SetErrorForPath(errno, info);
    return INVALID_HANDLE_VALUE;
  }
  if (!exists && (flagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE))) {
    // Set through the path while the mode still allows it; a read-only new
    // file got its mode at open, which xattrs then need lifted briefly.
    if (readOnlyNew) sys::Fchmod(fd, 0644);
    WriteDosAttributes(info.strHost, flagsAndAttributes);
    if (readOnlyNew) sys::Fchmod(fd, 0444);
  }
  // Uses the answer from before the open, since by now the file exists in either case.
  SetLastError(exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  // From here the object owns the descriptor. No return lies between the successful open and this
  // line, so a new early exit there would have to close fd.
  return (new QdFileObject(fd))->AsHandle();
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  // Cleared first, so that the failures below report zero bytes rather than an old value.
  if (bytesRead) *bytesRead = 0;
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (buffer == nullptr && bytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  // The host may return less than was asked for, so the loop goes on until the buffer is full or
  // the file ends. With 10 bytes left and 16 requested, the first read gives 10, the second gives
  // 0, and the call succeeds with 10. A request for zero bytes succeeds without a read.
  while (done < bytesToRead) {
    ssize_t n = sys::Read(file->m_nFd, static_cast<char*>(buffer) + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      // Bytes read before the error are reported, as the file position has already moved past
      // them.
      if (bytesRead) *bytesRead = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += (DWORD)n;
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
  if (bytesWritten) *bytesWritten = 0;
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (buffer == nullptr && bytesToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  // A host write may take part of the data, so the rest is offered again from where it stopped.
  while (done < bytesToWrite) {
    ssize_t n = sys::Write(file->m_nFd, static_cast<const char*>(buffer) + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      // Tells the caller how much of the buffer is already in the file.
      if (bytesWritten) *bytesWritten = done;
      return FALSE;
    }
    if (n == 0) {
      // No progress and no error: the host has no room (looping would spin).
      SetLastError(ERROR_DISK_FULL);
      if (bytesWritten) *bytesWritten = done;
      return FALSE;
    }
    done += (DWORD)n;
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, LPLONG distanceToMoveHigh, DWORD moveMethod) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  // With a high part the two halves form one signed 64-bit distance; without it the low part is
  // sign-extended. The uint32_t casts keep a negative low half from overwriting the high one: high
  // -1 with low -16 gives -16, while high 0 with the same low bits gives 4294967280.
  int64_t distance = distanceToMoveHigh
                         ? (int64_t)(((uint64_t)(uint32_t)*distanceToMoveHigh << 32) | (uint32_t)distanceToMove)
                         : (int64_t)distanceToMove;
  int64_t result;
  if (!Seek(file, distance, moveMethod, result)) return INVALID_SET_FILE_POINTER;
  // Position 0x100000010 comes back as high part 1 and return value 16.
  if (distanceToMoveHigh) *distanceToMoveHigh = (LONG)(result >> 32);
  SetLastError(ERROR_SUCCESS);  // lets a caller tell a real 0xFFFFFFFF position from failure
  return (DWORD)(result & 0xffffffffu);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer, DWORD moveMethod) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  int64_t result;
  if (!Seek(file, distanceToMove.QuadPart, moveMethod, result)) return FALSE;
  if (newFilePointer) newFilePointer->QuadPart = result;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr || fileSize == nullptr) return FALSE;
  struct stat st;
  if (sys::Fstat(file->m_nFd, &st) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  // The host's size for a directory is a file system detail, so zero is reported instead.
  fileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  LARGE_INTEGER size;
  // A file of 5368709120 bytes (0x140000000) gives high part 1 and low part 0x40000000.
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (fileSizeHigh) *fileSizeHigh = (DWORD)((uint64_t)size.QuadPart >> 32);
  // A size whose low half is 0xFFFFFFFF equals INVALID_FILE_SIZE, so a cleared last error is what
  // marks success.
  SetLastError(ERROR_SUCCESS);
  return (DWORD)((uint64_t)size.QuadPart & 0xffffffffu);
}

BOOL FlushFileBuffers(HANDLE handle) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (sys::Fsync(file->m_nFd) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

namespace {

BOOL LockRange(HANDLE handle, short type, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  qd::win32::QdFileObject* file = qd::win32::FileOf(handle);
  if (file == nullptr) return FALSE;
  // Zeroed because open-file-description locks require l_pid to be 0.
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = (off_t)(((uint64_t)offsetHigh << 32) | offsetLow);
  fl.l_len = (off_t)(((uint64_t)bytesHigh << 32) | bytesLow);
  // To the host a length of 0 means up to the end of the file, however far it grows, so an empty
  // range is refused. Values with the top bit set turn negative and are refused too.
  if (fl.l_start < 0 || fl.l_len <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // F_OFD_SETLK returns at once on a conflict instead of waiting.
  if (qd::win32::sys::Fcntl(file->m_nFd, F_OFD_SETLK, (long)&fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) SetLastError(ERROR_LOCK_VIOLATION);
    else SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL LockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  return LockRange(handle, F_WRLCK, offsetLow, offsetHigh, bytesLow, bytesHigh);
}

BOOL UnlockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  // The host unlocks by bytes: releasing the middle of a locked range leaves both ends locked.
  return LockRange(handle, F_UNLCK, offsetLow, offsetHigh, bytesLow, bytesHigh);
}

BOOL SetEndOfFile(HANDLE handle) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  // The current position becomes the file size, so callers move the pointer first. At position
  // 100, a 40-byte file grows to 100 bytes, with zeros in the new part. The position itself does
  // not move.
  off_t pos = sys::Lseek(file->m_nFd, 0, SEEK_CUR);
  if (pos < 0 || sys::Ftruncate(file->m_nFd, pos) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  struct statx stx;
  // An empty path with AT_EMPTY_PATH asks about the descriptor itself. Where statx fails, fstat
  // serves instead, and the inode change time stands in for the creation time.
  if (sys::Statx(file->m_nFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    struct stat st;
    if (sys::Fstat(file->m_nFd, &st) != 0) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    if (creationTime) *creationTime = FileTimeOf(TicksFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
    if (lastAccessTime) *lastAccessTime = FileTimeOf(TicksFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec));
    if (lastWriteTime) *lastWriteTime = FileTimeOf(TicksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    return TRUE;
  }
  // A file system may not record a birth time; the returned mask tells whether the field was
  // filled in.
  const struct statx_timestamp& birth = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
  if (creationTime) *creationTime = FileTimeOf(TicksFromUnix(birth.tv_sec, birth.tv_nsec));
  if (lastAccessTime) *lastAccessTime = FileTimeOf(TicksFromUnix(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec));
  if (lastWriteTime) *lastWriteTime = FileTimeOf(TicksFromUnix(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec));
  return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
  QdFileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  struct timespec times[2];
  // The order must match futimens, which takes the access time first and the modification time
  // second.
  const FILETIME* in[2] = {lastAccessTime, lastWriteTime};
  for (int i = 0; i < 2; ++i) {
    if (in[i] == nullptr || TicksOf(*in[i]) == 0) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;  // NULL (or zero) leaves that time as it is
    } else {
      int64_t s, ns;
      UnixFromTicks(TicksOf(*in[i]), s, ns);
      times[i].tv_sec = (time_t)s;
      times[i].tv_nsec = (long)ns;
    }
  }
  if (sys::Futimens(file->m_nFd, times) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}
