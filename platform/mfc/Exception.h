// The class library's exceptions: CException and the kinds the system
// raises or catches (memory, not supported, invalid argument, file, archive),
// with the AfxThrow* helpers.
//
// Exceptions are thrown by pointer and caught by pointer:
//     throw new CFileException(CFileException::fileNotFound, -1, name);
//     catch (CException* e) { e->ReportError(); e->Delete(); }
// Delete() frees an exception made on the heap (auto-delete, the default)
// and does nothing for one that is not (the preallocated out-of-memory
// exception, or one constructed with bAutoDelete FALSE).
//
// ReportError shows the exception's text with AfxMessageBox, that is through
// the process-wide user-interface driver (platform/ui).
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}

  // Frees the exception when it was made on the heap; afterwards the
  // pointer must not be used.
  void Delete();

  // Copies the exception's text into lpszError (at most nMaxError - 1 bytes
  // and a terminating zero) and sets *pnHelpContext to 0. FALSE, with an
  // empty text, when the exception has no text; the base has none.
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr);
  // Shows the text (or "No error message is available.") with style nType
  // and returns the button pressed (IDOK...). nMessageID is a resource id
  // the caller would fall back to; there are no string resources here.
  virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0);

 protected:
  BOOL m_bAutoDelete;  // TRUE: made with new, Delete() frees it
};

// Exceptions whose text depends only on their kind.
class CSimpleException : public CException {
  DECLARE_DYNAMIC(CSimpleException)
 public:
  explicit CSimpleException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

 protected:
  virtual const char* GetText() const { return nullptr; }
};

class CMemoryException : public CSimpleException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  explicit CMemoryException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}

 protected:
  const char* GetText() const override;
};

class CNotSupportedException : public CSimpleException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  explicit CNotSupportedException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}

 protected:
  const char* GetText() const override;
};

// A call with an argument it cannot take: an empty collection's head, a NULL
// position, an index out of range.
class CInvalidArgException : public CSimpleException {
  DECLARE_DYNAMIC(CInvalidArgException)
 public:
  explicit CInvalidArgException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}

 protected:
  const char* GetText() const override;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    none = 0,
    generic = 1,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = nullptr)
      : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName) {}

  // Sets every field at once (for an exception reused as Open's out value).
  void SetFields(int cause, LONG lOsError, LPCTSTR lpszFileName);

  // The cause for a Windows error code (ERROR_FILE_NOT_FOUND...): the one
  // table from codes to causes; generic for codes without a closer cause.
  // A host errno is never seen here: the Win32 stand-in turns it into the
  // code (GetLastError) that this maps.
  static int OsErrorToException(LONG lOsError);
  // Throws the exception for a Windows code (usually GetLastError() after a
  // failed call) with that code in m_lOsError.
  [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

  int m_cause;            // one of the causes above
  LONG m_lOsError;        // Windows error code, -1 when none
  CString m_strFileName;  // the file concerned, as the caller named it
};

class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  enum {
    none = 0,
    generic = 1,
    genericException = 1,
    readOnly = 2,    // stored into an archive opened for loading
    endOfFile = 3,   // the data ended inside a value
    writeOnly = 4,   // loaded from an archive opened for storing
    badIndex = 5,    // a reference to an object or class not read before
    badClass = 6,    // an unknown class, or one of the wrong kind
    badSchema = 7,   // a schema that a non-versionable class does not have
  };

  explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = nullptr)
      : m_cause(cause), m_strFileName(lpszArchiveName) {}

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

  int m_cause;            // one of the causes above
  CString m_strFileName;  // the archive's file, empty when unknown
};

// Throwers. AfxThrowMemoryException throws a preallocated exception (there
// may be no memory for a new one); its Delete() does nothing.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = nullptr);
