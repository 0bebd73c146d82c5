// CFile on host descriptors, and CMemFile. The host calls stay inside this
// file; every failure becomes the CFileException the class library raises.
#include "platform/mfc/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

// Turns Windows-style file calls into host descriptor calls, and offers the same calls over a
// block of memory. A path goes through the installed resolver to a host path, and Open turns that
// into a descriptor; reading, writing and seeking then work on it until Close or Abort sets it
// back to -1. Host errors leave as exceptions thrown by pointer, except that Open hands them back
// through its out value. The memory variant keeps position, file length and buffer size apart, and
// one helper enlarges its buffer for both writing and extending.
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

bool DefaultResolver(const std::string& winPath, std::string& hostPath) {
  return qd::win32::ToHostPath(winPath, hostPath);
}

// Shared by the whole process and loaded afresh for each path, so a new resolver takes effect with
// the next Open, Rename or Remove. It must not hold null, because Resolve calls through it
// unchecked.
std::atomic<qd::mfc::HostPathResolver> g_pfnResolver{&DefaultResolver};

constexpr LONG kErrorPathNotFound = 3;
constexpr LONG kErrorInvalidParameter = 87;

// Rejects a null or empty name before the resolver sees it; callers report false as badPath.
bool Resolve(LPCTSTR lpszFileName, std::string& hostPath) {
  if (lpszFileName == nullptr || *lpszFileName == '\0') return false;
  return g_pfnResolver.load()(lpszFileName, hostPath);
}

// Tells a missing file from a missing directory, which the host reports with the same ENOENT. For
// "/tmp/q/nodir/a.bin" it examines "/tmp/q/nodir". A name without a slash, or directly under the
// root, counts as having its parent.
bool ParentExists(const std::string& hostPath) {
  size_t nSlash = hostPath.find_last_of('/');
  if (nSlash == std::string::npos || nSlash == 0) return true;
  struct stat st;
  return ::stat(hostPath.substr(0, nSlash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace qd::mfc {

// Swaps in one atomic step and returns the previous resolver, so a caller can put it back later.
// Null restores the default.
HostPathResolver SetFilePathResolver(HostPathResolver pfnResolver) {
  return g_pfnResolver.exchange(pfnResolver != nullptr ? pfnResolver : &DefaultResolver);
}

}  // namespace qd::mfc

// ---- CFile -----------------------------------------------------------------

CFile::CFile() : m_bCloseOnDelete(FALSE), m_nFd(-1) {}

// The error is filled on the stack and copied to the heap, because handlers receive a pointer and
// call Delete() on it.
CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

// A virtual call from a destructor runs this class's own Abort, not an override. With
// m_bCloseOnDelete cleared, the descriptor stays open and belongs to someone else.
CFile::~CFile() {
  if (m_nFd >= 0 && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (pError != nullptr) pError->SetFields(CFileException::none, 0, lpszFileName);
  // Reopening drops the descriptor already held; otherwise it would leak when m_nFd is
  // overwritten. The new name is stored before anything can fail, so it stays even when Open
  // returns FALSE.
  if (m_nFd >= 0) Abort();
  m_strFileName = lpszFileName;

  int flags = O_CLOEXEC;
  // The low two bits hold the access mode: modeCreate | modeWrite is 0x1001, which gives 1. The
  // value 3 is no mode and is refused before the path is resolved.
  switch (nOpenFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default:
      if (pError != nullptr) pError->SetFields(CFileException::generic, kErrorInvalidParameter, lpszFileName);
      return FALSE;
  }
  if (nOpenFlags & modeCreate) {
    flags |= O_CREAT;
    if (!(nOpenFlags & modeNoTruncate)) flags |= O_TRUNC;
  }

  std::string hostPath;
  if (!Resolve(lpszFileName, hostPath)) {
    if (pError != nullptr) pError->SetFields(CFileException::badPath, kErrorPathNotFound, lpszFileName);
    return FALSE;
  }

  // Windows refuses to open a directory as a file; the host would not, and
  // would wait for ever on a FIFO without a writer: only a regular file
  // opens.
  const int fd = qd::win32::OpenRegularFile(hostPath, flags, 0666);
  // Saved at once, because the stat() inside ParentExists may overwrite errno.
  const int nErrno = fd < 0 ? errno : 0;
  if (fd < 0) {
    LONG lOsError = CFileException::ErrnoToOsError(nErrno);
    if (nErrno == ENOENT && !ParentExists(hostPath)) lOsError = kErrorPathNotFound;  // as Windows tells them apart
    if (pError != nullptr) pError->SetFields(CFileException::OsErrorToException(lOsError), lOsError, lpszFileName);
    return FALSE;
  }
  m_nFd = fd;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

void CFile::ThrowErrno(int nErrno) const { CFileException::ThrowErrno(nErrno, m_strFileName); }

// A host read may return fewer bytes than asked, so the loop goes on until the count is met or
// read() returns 0 at the end. If a later pass fails, the exception hides how many bytes arrived,
// though the file position has already moved past them.
UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  BYTE* p = static_cast<BYTE*>(lpBuf);
  UINT nDone = 0;
  while (nDone < nCount) {
    ssize_t n = ::read(m_nFd, p + nDone, nCount - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    nDone += (UINT)n;
  }
  return nDone;
}

// Continues after partial writes from the first byte not yet written. When it throws, earlier
// parts may already be in the file.
void CFile::Write(const void* lpBuf, UINT nCount) {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  const BYTE* p = static_cast<const BYTE*>(lpBuf);
  UINT nDone = 0;
  while (nDone < nCount) {
    ssize_t n = ::write(m_nFd, p + nDone, nCount - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    // No progress without an error is treated as a full disk; without this the loop could spin for
    // ever.
    if (n == 0) ThrowErrno(ENOSPC);
    nDone += (UINT)n;
  }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  // The -1 marks an unknown origin, which is refused before lseek is called.
  int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
  if (whence < 0) AfxThrowFileException(CFileException::badSeek, kErrorInvalidParameter, m_strFileName);
  off_t pos = ::lseek(m_nFd, (off_t)lOff, whence);
  if (pos < 0) {
    // A seek before the start is the class library's badSeek.
    AfxThrowFileException(CFileException::badSeek, 131, m_strFileName);
  }
  return (ULONGLONG)pos;
}

ULONGLONG CFile::GetPosition() const {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  // Moving by 0 from the current position reads the offset without changing it.
  off_t pos = ::lseek(m_nFd, 0, SEEK_CUR);
  if (pos < 0) ThrowErrno(errno);
  return (ULONGLONG)pos;
}

ULONGLONG CFile::GetLength() const {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  struct stat st;
  if (::fstat(m_nFd, &st) != 0) ThrowErrno(errno);
  return (ULONGLONG)st.st_size;
}

// The position is not moved, so after a cut it can lie past the new end; CMemFile::SetLength pulls
// it back instead.
void CFile::SetLength(ULONGLONG dwNewLen) {
  if (m_nFd < 0) AfxThrowFileException(CFileException::invalidFile, 6, m_strFileName);
  // A larger value would turn negative when cast to the signed off_t.
  if (dwNewLen > (ULONGLONG)LLONG_MAX) ThrowErrno(EFBIG);
  int rc;
  do {
    rc = ::ftruncate(m_nFd, (off_t)dwNewLen);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) ThrowErrno(errno);
}

void CFile::Flush() {
  if (m_nFd < 0) return;
  // EINVAL and EROFS mean that the descriptor has nothing that can be synced, so they do not count
  // as failures.
  if (::fsync(m_nFd) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno);
}

void CFile::Close() {
  if (m_nFd < 0) return;
  int fd = m_nFd;
  // Cleared before close(), so that the object is already closed if the call throws and the
  // destructor does not close the same number again.
  m_nFd = -1;
  m_bCloseOnDelete = FALSE;
  // The descriptor is gone after close() even when it reports an error;
  // EINTR must not lead to a second close.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void CFile::Abort() {
  if (m_nFd < 0) return;
  ::close(m_nFd);
  m_nFd = -1;
  m_bCloseOnDelete = FALSE;
}

// Cuts after the last backslash, slash or colon. In "Q:\data.bin" that is index 2, so the name
// starts at 3; without a separator nSlash stays -1 and the whole path is the name.
CString CFile::GetFileName() const {
  int nSlash = -1;
  for (int i = 0; i < m_strFileName.GetLength(); ++i) {
    if (m_strFileName[i] == '\\' || m_strFileName[i] == '/' || m_strFileName[i] == ':') nSlash = i;
  }
  return m_strFileName.Mid(nSlash + 1);
}

CString CFile::GetFileTitle() const {
  CString strName = GetFileName();
  int nDot = strName.ReverseFind('.');
  // A dot at index 0 does not start an extension: ".cfg" stays whole, while "a.tar.gz" gives
  // "a.tar".
  return nDot > 0 ? strName.Left(nDot) : strName;
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  std::string oldHost, newHost;
  if (!Resolve(lpszOldName, oldHost)) AfxThrowFileException(CFileException::badPath, kErrorPathNotFound, lpszOldName);
  if (!Resolve(lpszNewName, newHost)) AfxThrowFileException(CFileException::badPath, kErrorPathNotFound, lpszNewName);
  struct stat st;
  // lstat() looks at a symbolic link itself and not at its target, so a link does not take the
  // regular-file path below.
  if (::lstat(oldHost.c_str(), &st) != 0) CFileException::ThrowErrno(errno, lpszOldName);
  // Windows never replaces an existing file on rename; link() refuses an
  // existing target atomically, and a second name for one file is removed
  // at once.
  if (oldHost != newHost) {
    if (S_ISREG(st.st_mode)) {
      if (::link(oldHost.c_str(), newHost.c_str()) != 0) CFileException::ThrowErrno(errno, lpszOldName);
      if (::unlink(oldHost.c_str()) != 0) {
        // Kept because the unlink() that takes back the new name may overwrite errno. Undoing the
        // link leaves the file under its old name alone.
        int nErrno = errno;
        ::unlink(newHost.c_str());
        CFileException::ThrowErrno(nErrno, lpszOldName);
      }
      return;
    }
    // Directories cannot be hard-linked, so for what is not a regular file the target is looked up
    // first and rename() does the move.
    if (::access(newHost.c_str(), F_OK) == 0) CFileException::ThrowErrno(EEXIST, lpszNewName);
  }
  // Also reached when both names resolve to one host path; link() would fail there with EEXIST,
  // while rename() to the same name succeeds and changes nothing.
  if (::rename(oldHost.c_str(), newHost.c_str()) != 0) CFileException::ThrowErrno(errno, lpszOldName);
}

void CFile::Remove(LPCTSTR lpszFileName) {
  std::string host;
  if (!Resolve(lpszFileName, host)) AfxThrowFileException(CFileException::badPath, kErrorPathNotFound, lpszFileName);
  if (::unlink(host.c_str()) != 0) CFileException::ThrowErrno(errno, lpszFileName);
}

// ---- CMemFile --------------------------------------------------------------

CMemFile::CMemFile(UINT nGrowBytes)
    : m_nGrowBytes(nGrowBytes == 0 ? 1 : nGrowBytes),
      m_nPosition(0),
      m_nBufferSize(0),
      m_nFileSize(0),
      m_lpBuffer(nullptr),
      m_bAutoDelete(TRUE) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : CMemFile() {
  Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { Free(); }

// Returns the object to an empty, usable file. The growth step is kept, so a later write can start
// a new buffer unless the step is 0.
void CMemFile::Free() {
  if (m_bAutoDelete) std::free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
}

// Releases the old buffer first, so lpBuffer must not be one that this file owns. The full buffer
// counts as file content from the start, and a null buffer gives length 0.
void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  Free();
  m_lpBuffer = lpBuffer;
  m_nBufferSize = lpBuffer != nullptr ? nBufferSize : 0;
  m_nFileSize = m_nBufferSize;
  m_nGrowBytes = nGrowBytes;
  m_bAutoDelete = FALSE;
}

// Clears the pointer without freeing it, so that the destructor does not release what the caller
// now holds.
BYTE* CMemFile::Detach() {
  BYTE* p = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_bAutoDelete = TRUE;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  return p;
}

BOOL CMemFile::Open(LPCTSTR, UINT, CFileException*) { AfxThrowNotSupportedException(); }

// Ensures room for nNewLen bytes without changing length or position. Each step is the larger of
// half the buffer and m_nGrowBytes, which keeps repeated small writes cheap. With a step of 4, an
// empty buffer that needs 7 bytes goes 0, 4, 8.
void CMemFile::GrowFile(size_t nNewLen) {
  if (nNewLen <= m_nBufferSize) return;
  if (m_nGrowBytes == 0) AfxThrowMemoryException();
  size_t nNewBufferSize = m_nBufferSize;
  while (nNewBufferSize < nNewLen) {
    size_t nStep = nNewBufferSize / 2 > m_nGrowBytes ? nNewBufferSize / 2 : m_nGrowBytes;
    if (nNewBufferSize > SIZE_MAX - nStep) AfxThrowMemoryException();
    nNewBufferSize += nStep;
  }
  BYTE* p;
  if (m_bAutoDelete) {
    // The result goes to p first: when realloc fails, the old block is still valid and m_lpBuffer
    // still owns it.
    p = static_cast<BYTE*>(std::realloc(m_lpBuffer, nNewBufferSize));
    if (p == nullptr) AfxThrowMemoryException();
  } else {
    // The caller's buffer is not ours to reallocate: move to our own.
    p = static_cast<BYTE*>(std::malloc(nNewBufferSize));
    if (p == nullptr) AfxThrowMemoryException();
    if (m_nFileSize != 0) std::memcpy(p, m_lpBuffer, m_nFileSize);
    m_bAutoDelete = TRUE;
  }
  m_lpBuffer = p;
  m_nBufferSize = nNewBufferSize;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
  if (m_nPosition >= m_nFileSize || nCount == 0) return 0;
  size_t n = m_nFileSize - m_nPosition;
  if (n > nCount) n = nCount;
  std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return (UINT)n;
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (m_nPosition > SIZE_MAX - nCount) AfxThrowMemoryException();
  size_t nEnd = m_nPosition + nCount;
  // Must come before the copy, since it may move the buffer; for the same reason lpBuf must not
  // point into this file's buffer. If it throws, content, length and position are unchanged.
  GrowFile(nEnd);
  // A write after a seek past the end leaves zeros in the gap.
  if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition = nEnd;
  // Overwriting in the middle leaves the length alone; just a write that ends past it extends the
  // file.
  if (nEnd > m_nFileSize) m_nFileSize = nEnd;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = nFrom == begin ? 0 : nFrom == current ? (LONGLONG)m_nPosition : nFrom == end ? (LONGLONG)m_nFileSize : -1;
  // Checks before adding, so the signed sum cannot overflow. From position 2 an offset of -3 gives
  // -1 and is refused. A target past the end is accepted and allocates nothing until a write.
  if (base < 0 || (lOff < 0 && base + lOff < 0) || (lOff > 0 && base > LLONG_MAX - lOff)) {
    AfxThrowFileException(CFileException::badSeek, 131, m_strFileName);
  }
  m_nPosition = (size_t)(base + lOff);
  return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
  if (dwNewLen > SIZE_MAX) AfxThrowMemoryException();
  size_t n = (size_t)dwNewLen;
  if (n > m_nBufferSize) GrowFile(n);
  // Clears the bytes even when the buffer was large enough, because an earlier cut leaves its old
  // data behind the end.
  if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
  m_nFileSize = n;
  if (m_nPosition > n) m_nPosition = n;
}

// Discards the content; a caller that wants to keep the bytes must call Detach() first.
void CMemFile::Close() { Free(); }

void CMemFile::Abort() { Free(); }
