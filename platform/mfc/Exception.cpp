// The class library's exceptions: deletion, texts, reporting, the table from
// Windows error codes to file causes, and the AfxThrow* helpers.
#include "platform/mfc/Exception.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/UiDriver.h"
#include "platform/win32/LastError.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CSimpleException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CSimpleException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

// Copies text into a caller's buffer, truncating; TRUE when there was text.
BOOL CopyMessage(const char* text, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  if (lpszError != nullptr && nMaxError != 0) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > nMaxError - 1) n = nMaxError - 1;
    if (n != 0) std::memcpy(lpszError, text, n);
    lpszError[n] = '\0';
  }
  return text != nullptr && *text != '\0';
}

CString NameOrDefault(const CString& strFileName) {
  return strFileName.IsEmpty() ? CString("an unnamed file") : strFileName;
}

}  // namespace

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  return CopyMessage(nullptr, lpszError, nMaxError, pnHelpContext);
}

int CException::ReportError(UINT nType, UINT nMessageID) {
  char szText[512];
  UINT nHelp = 0;
  if (!GetErrorMessage(szText, sizeof szText, &nHelp)) {
    std::snprintf(szText, sizeof szText, "No error message is available.");
    nHelp = nMessageID;
  }
  return AfxMessageBox(szText, nType, nHelp);
}

BOOL CSimpleException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  return CopyMessage(GetText(), lpszError, nMaxError, pnHelpContext);
}

const char* CMemoryException::GetText() const { return "Out of memory."; }
const char* CNotSupportedException::GetText() const { return "An unsupported operation was attempted."; }
const char* CInvalidArgException::GetText() const { return "Encountered an improper argument."; }

void CFileException::SetFields(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  m_cause = cause;
  m_lOsError = lOsError;
  m_strFileName = lpszFileName;
}

int CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_WRITE_FAULT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    // A closed CFile's calls reach the Win32 layer with no handle.
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_FORMAT: return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
    case ERROR_CANNOT_MAKE: return directoryFull;
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_IO_DEVICE: return hardIO;
    // The host's "in use" (EBUSY) is what Windows reports as a sharing
    // violation: another holder keeps the file.
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return generic;
  }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  const char* pattern = nullptr;
  switch (m_cause) {
    case none: pattern = "No error occurred."; break;
    case fileNotFound: pattern = "%s was not found."; break;
    case badPath: pattern = "%s contains an incorrect path."; break;
    case tooManyOpenFiles: pattern = "%s could not be opened because there are too many open files."; break;
    case accessDenied: pattern = "Access to %s was denied."; break;
    case invalidFile: pattern = "An incorrect file handle was associated with %s."; break;
    case removeCurrentDir: pattern = "%s could not be removed because it is the current directory."; break;
    case directoryFull: pattern = "%s could not be created because the directory is full."; break;
    case badSeek: pattern = "Seek failed on %s."; break;
    case hardIO: pattern = "A hardware I/O error was reported while accessing %s."; break;
    case sharingViolation: pattern = "A sharing violation occurred while accessing %s."; break;
    case lockViolation: pattern = "A locking violation occurred while accessing %s."; break;
    case diskFull: pattern = "Disk full while accessing %s."; break;
    case endOfFile: pattern = "An attempt was made to access %s past its end."; break;
    default: pattern = "An unexpected error occurred while accessing %s."; break;
  }
  CString text;
  text.Format(pattern, NameOrDefault(m_strFileName).GetString());
  return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

BOOL CArchiveException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  const char* pattern = nullptr;
  switch (m_cause) {
    case none: pattern = "No error occurred."; break;
    case readOnly: pattern = "Tried to write to %s, an archive opened for loading."; break;
    case endOfFile: pattern = "Reached the end of %s while reading an object."; break;
    case writeOnly: pattern = "Tried to read from %s, an archive opened for storing."; break;
    case badIndex: pattern = "%s has an invalid format."; break;
    case badClass: pattern = "%s contains an unexpected object."; break;
    case badSchema: pattern = "%s contains an incorrect schema."; break;
    default: pattern = "An unexpected error occurred while reading or writing %s."; break;
  }
  CString text;
  text.Format(pattern, NameOrDefault(m_strFileName).GetString());
  return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

void AfxThrowMemoryException() {
  // Preallocated: when memory has run out, a new exception may not fit.
  static CMemoryException s_memoryException(FALSE);
  throw &s_memoryException;
}

void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
  throw new CArchiveException(cause, lpszArchiveName);
}
