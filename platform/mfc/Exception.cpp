// The class library's exceptions: deletion, texts, reporting, the cause
// tables of file errors, and the AfxThrow* helpers.
#include "platform/mfc/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ui/UiDriver.h"

// Turns failures into exception objects thrown by pointer, and turns those objects back into
// readable text. File errors pass through two tables: errno becomes a Windows error code, and that
// code becomes one of a smaller set of causes, which later selects the message. The message
// methods share one helper that fills the caller's buffer, and ReportError shows the result in a
// message box. A handler ends an exception's life with Delete, which knows whether the object may
// be freed.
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
  // No message here has a help topic, so the context is cleared even when there is no buffer to
  // fill.
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  if (lpszError != nullptr && nMaxError != 0) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    // One place is kept for the terminator: with nMaxError 5, "Seek failed" is stored as "Seek"
    // plus the zero. The test for nMaxError 0 above keeps this unsigned subtraction from wrapping.
    if (n > nMaxError - 1) n = nMaxError - 1;
    if (n != 0) std::memcpy(lpszError, text, n);
    lpszError[n] = '\0';
  }
  // The result depends on the source text alone, so a truncated copy still returns TRUE.
  return text != nullptr && *text != '\0';
}

// Keeps the message a full sentence when no file name was recorded.
CString NameOrDefault(const CString& strFileName) {
  return strFileName.IsEmpty() ? CString("an unnamed file") : strFileName;
}

// Windows error codes that the file causes stand for.
enum : LONG {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorBadFormat = 11,
  kErrorInvalidDrive = 15,
  kErrorCurrentDirectory = 16,
  kErrorNotSameDevice = 17,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorSeek = 25,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorHandleDiskFull = 39,
  kErrorBadNetPath = 53,
  kErrorNetworkAccessDenied = 65,
  kErrorBadNetName = 67,
  kErrorFileExists = 80,
  kErrorCannotMake = 82,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInvalidName = 123,
  kErrorNegativeSeek = 131,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorIoDevice = 1117,
  kErrorCantResolveFilename = 1921,
};

}  // namespace

void CException::Delete() {
  // Objects not marked for automatic deletion survive this call, which the static memory exception
  // depends on. After a real deletion the caller's pointer is dangling.
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  // The base class has no text: the buffer becomes an empty string and the FALSE result sends
  // ReportError to its fallback.
  return CopyMessage(nullptr, lpszError, nMaxError, pnHelpContext);
}

int CException::ReportError(UINT nType, UINT nMessageID) {
  char szText[512];
  UINT nHelp = 0;
  // nMessageID does not choose the text; it serves as the help context when the exception offers
  // no message of its own.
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
  // Several codes share a cause, so the mapping cannot be reversed: 39 and 112 both give diskFull.
  // The exception keeps the original code beside the cause for callers that need the difference.
  switch (lOsError) {
    case kErrorSuccess: return none;
    case kErrorFileNotFound:
    case kErrorInvalidHandle:
    case kErrorNoMoreFiles: return fileNotFound;
    case kErrorPathNotFound:
    case kErrorInvalidDrive:
    case kErrorNotSameDevice:
    case kErrorBadNetPath:
    case kErrorBadNetName:
    case kErrorInvalidName:
    case kErrorFilenameExcedRange:
    case kErrorCantResolveFilename: return badPath;
    case kErrorTooManyOpenFiles: return tooManyOpenFiles;
    case kErrorAccessDenied:
    case kErrorWriteProtect:
    case kErrorWriteFault:
    case kErrorNetworkAccessDenied:
    // An existing file counts as a refusal to create it, as the causes used here have no separate
    // entry for it.
    case kErrorFileExists:
    case kErrorAlreadyExists: return accessDenied;
    case kErrorBadFormat: return invalidFile;
    case kErrorCurrentDirectory:
    case kErrorDirNotEmpty: return removeCurrentDir;
    case kErrorCannotMake: return directoryFull;
    case kErrorSeek:
    case kErrorReadFault:
    case kErrorNegativeSeek: return badSeek;
    case kErrorIoDevice: return hardIO;
    case kErrorSharingViolation: return sharingViolation;
    case kErrorLockViolation: return lockViolation;
    case kErrorHandleDiskFull:
    case kErrorDiskFull: return diskFull;
    case kErrorHandleEof: return endOfFile;
    // Out of memory (8), general failure (31) and invalid parameter (87) have no case above, so
    // they end here along with unknown codes.
    default: return generic;
  }
}

LONG CFileException::ErrnoToOsError(int nErrno) {
  switch (nErrno) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO: return kErrorAccessDenied;  // a directory, FIFO, socket or device is no file
    case EROFS: return kErrorWriteProtect;
    case EBADF: return kErrorInvalidHandle;
    // A full device, an exhausted quota and a file grown past the size limit are reported alike,
    // since in each case no more data can be written.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case EEXIST: return kErrorFileExists;
    // A busy object and a program file in use are the nearest match to another process holding the
    // file open.
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EINVAL: return kErrorInvalidParameter;
    case ESPIPE: return kErrorSeek;
    case EIO: return kErrorIoDevice;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ELOOP: return kErrorCantResolveFilename;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EXDEV: return kErrorNotSameDevice;
    default: return kErrorGenFailure;
  }
}

// Going through the Windows code keeps a single cause table for both sources: ENOSPC becomes 112
// and then diskFull, while EINVAL becomes 87 and then generic.
int CFileException::ErrnoToException(int nErrno) { return OsErrorToException(ErrnoToOsError(nErrno)); }

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  // Allocated on the heap because the pointer outlives this frame; the handler that stops it calls
  // Delete.
  throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void CFileException::ThrowErrno(int nErrno, LPCTSTR lpszFileName) {
  // Cause and system code both come from the same errno value, so they agree: EROFS gives
  // accessDenied with code 19.
  throw new CFileException(ErrnoToException(nErrno), ErrnoToOsError(nErrno), lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  const char* pattern = nullptr;
  // The patterns are fixed literals and the file name is passed as an argument, so a percent sign
  // in a name is not read as a format. The text for none has no placeholder, and the extra
  // argument is then ignored.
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
  // GetString passes a plain character pointer through the variable arguments. The temporary
  // string it points into lives until this statement ends, which is long enough for Format.
  text.Format(pattern, NameOrDefault(m_strFileName).GetString());
  // The text is local to this method, so it has to be copied into the caller's buffer before
  // returning.
  return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

BOOL CArchiveException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  const char* pattern = nullptr;
  switch (m_cause) {
    case none: pattern = "No error occurred."; break;
    // The cause names the mode the archive is in, not the operation tried: readOnly reports a
    // write to a loading archive, and writeOnly a read from a storing one.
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
  // Each throw hands out the address of the same object, so handlers must use Delete rather than a
  // plain delete, and nothing specific to one failure can be stored in it.
  throw &s_memoryException;
}

void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
// The array templates call this for bad indexes and counts before they touch their elements.
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  // The caller supplies cause and system code separately here; neither is derived from the other,
  // unlike in ThrowOsError.
  throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
  throw new CArchiveException(cause, lpszArchiveName);
}
