// CFile on the Win32 stand-in's file handles, and CMemFile. CFile makes no
// host call of its own: each operation is one Win32 call (or a few), and a
// failure is thrown as the CFileException for that call's GetLastError().
#include "platform/mfc/File.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Files.h"

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// The sharing a CFile mode asks others to leave it; not enforced (see
// FileHandle.h), passed on so that the call reads as on Windows.
DWORD ShareModeOf(UINT nOpenFlags) {
  switch (nOpenFlags & 0x70) {
    case CFile::shareExclusive: return 0;
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

}  // namespace

// ---- CFile -----------------------------------------------------------------

CFile::CFile() : m_bCloseOnDelete(FALSE), m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

CFile::~CFile() {
  if (IsOpen() && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (pError != nullptr) pError->SetFields(CFileException::none, 0, lpszFileName);
  if (IsOpen()) Abort();
  m_strFileName = lpszFileName;

  DWORD dwAccess;
  switch (nOpenFlags & 3) {
    case modeRead: dwAccess = GENERIC_READ; break;
    case modeWrite: dwAccess = GENERIC_WRITE; break;
    case modeReadWrite: dwAccess = GENERIC_READ | GENERIC_WRITE; break;
    default:
      if (pError != nullptr) {
        pError->SetFields(CFileException::OsErrorToException(ERROR_INVALID_PARAMETER), ERROR_INVALID_PARAMETER,
                          lpszFileName);
      }
      return FALSE;
  }
  DWORD dwDisposition = OPEN_EXISTING;
  if (nOpenFlags & modeCreate) dwDisposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

  // CreateFile never lets a child process inherit the handle, whatever
  // modeNoInherit says. An absent name is an empty path (badPath).
  HANDLE hFile = ::CreateFile(lpszFileName != nullptr ? lpszFileName : "", dwAccess, ShareModeOf(nOpenFlags), nullptr,
                              dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    LONG lOsError = (LONG)::GetLastError();
    if (pError != nullptr) pError->SetFields(CFileException::OsErrorToException(lOsError), lOsError, lpszFileName);
    return FALSE;
  }
  m_hFile = hFile;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

void CFile::ThrowLastError() const { CFileException::ThrowOsError((LONG)::GetLastError(), m_strFileName); }

// A closed file's calls go to the Win32 layer too: an invalid handle fails
// there with ERROR_INVALID_HANDLE (invalidFile).

UINT CFile::Read(void* lpBuf, UINT nCount) {
  DWORD dwRead = 0;
  if (!::ReadFile(m_hFile, lpBuf, nCount, &dwRead, nullptr)) ThrowLastError();
  return (UINT)dwRead;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  DWORD dwWritten = 0;
  if (!::WriteFile(m_hFile, lpBuf, nCount, &dwWritten, nullptr)) ThrowLastError();
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = lOff;
  if (!::SetFilePointerEx(m_hFile, distance, &position, nFrom)) ThrowLastError();
  return (ULONGLONG)position.QuadPart;
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER distance, position;
  distance.QuadPart = 0;
  if (!::SetFilePointerEx(m_hFile, distance, &position, FILE_CURRENT)) ThrowLastError();
  return (ULONGLONG)position.QuadPart;
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size)) ThrowLastError();
  return (ULONGLONG)size.QuadPart;
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // No host file is that long; SetFilePointerEx would read it as negative.
  if (dwNewLen > (ULONGLONG)LLONG_MAX) CFileException::ThrowOsError(ERROR_DISK_FULL, m_strFileName);
  ULONGLONG nPosition = GetPosition();
  LARGE_INTEGER distance;
  distance.QuadPart = (LONGLONG)dwNewLen;
  BOOL bOk = ::SetFilePointerEx(m_hFile, distance, nullptr, FILE_BEGIN) && ::SetEndOfFile(m_hFile);
  DWORD dwError = ::GetLastError();
  // Back to where the caller was, also after a failure (then the error of
  // the failed call is the one reported).
  distance.QuadPart = (LONGLONG)nPosition;
  BOOL bBack = ::SetFilePointerEx(m_hFile, distance, nullptr, FILE_BEGIN);
  if (!bOk) CFileException::ThrowOsError((LONG)dwError, m_strFileName);
  if (!bBack) ThrowLastError();
}

void CFile::Flush() {
  if (!IsOpen()) return;
  if (!::FlushFileBuffers(m_hFile)) {
    // fsync's EINVAL and EROFS: the file lives where nothing can be synced.
    DWORD dwError = ::GetLastError();
    if (dwError != ERROR_INVALID_PARAMETER && dwError != ERROR_WRITE_PROTECT) ThrowLastError();
  }
}

void CFile::Close() {
  if (!IsOpen()) return;
  HANDLE hFile = m_hFile;
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  // The handle is gone even when CloseHandle reports an error.
  if (!::CloseHandle(hFile)) ThrowLastError();
}

void CFile::Abort() {
  if (!IsOpen()) return;
  ::CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
}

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
  return nDot > 0 ? strName.Left(nDot) : strName;
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  // MoveFile never replaces an existing target (ERROR_ALREADY_EXISTS).
  if (!::MoveFile(lpszOldName != nullptr ? lpszOldName : "", lpszNewName != nullptr ? lpszNewName : "")) {
    CFileException::ThrowOsError((LONG)::GetLastError(), lpszOldName);
  }
}

void CFile::Remove(LPCTSTR lpszFileName) {
  if (!::DeleteFile(lpszFileName != nullptr ? lpszFileName : "")) {
    CFileException::ThrowOsError((LONG)::GetLastError(), lpszFileName);
  }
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

void CMemFile::Free() {
  if (m_bAutoDelete) std::free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
}

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  Free();
  m_lpBuffer = lpBuffer;
  m_nBufferSize = lpBuffer != nullptr ? nBufferSize : 0;
  m_nFileSize = m_nBufferSize;
  m_nGrowBytes = nGrowBytes;
  m_bAutoDelete = FALSE;
}

BYTE* CMemFile::Detach() {
  BYTE* p = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_bAutoDelete = TRUE;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  return p;
}

BOOL CMemFile::Open(LPCTSTR, UINT, CFileException*) { AfxThrowNotSupportedException(); }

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
  GrowFile(nEnd);
  // A write after a seek past the end leaves zeros in the gap.
  if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition = nEnd;
  if (nEnd > m_nFileSize) m_nFileSize = nEnd;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = nFrom == begin ? 0 : nFrom == current ? (LONGLONG)m_nPosition : nFrom == end ? (LONGLONG)m_nFileSize : -1;
  if (base < 0 || (lOff < 0 && base + lOff < 0) || (lOff > 0 && base > LLONG_MAX - lOff)) {
    CFileException::ThrowOsError(ERROR_NEGATIVE_SEEK, m_strFileName);
  }
  m_nPosition = (size_t)(base + lOff);
  return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
  if (dwNewLen > SIZE_MAX) AfxThrowMemoryException();
  size_t n = (size_t)dwNewLen;
  if (n > m_nBufferSize) GrowFile(n);
  if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
  m_nFileSize = n;
  if (m_nPosition > n) m_nPosition = n;
}

void CMemFile::Close() { Free(); }

void CMemFile::Abort() { Free(); }
