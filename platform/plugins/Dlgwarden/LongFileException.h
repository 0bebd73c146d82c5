// CLongFileException (Dlgwarden.so, Dlgwarden.dll on Windows): the product's
// exception for a path too long to be handled, which the backup's size scan
// raises and lets report itself. It is a class-library exception, thrown and
// caught by pointer.
//
// Its text is that of "IDS_ERR_BACKUP_LONGPATH" in section "QDDB" of the
// language file, with the path in place of its %s; ReportError shows it
// through the process-wide user-interface driver. Any thread.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"

#define DLGWARDEN_API __attribute__((visibility("default")))

class DLGWARDEN_API CLongFileException : public CException {
  DECLARE_DYNAMIC(CLongFileException)

 public:
  // nErrorCode: the caller's reason (the scan passes 5); strPath: the path
  // that is too long.
  explicit CLongFileException(int nErrorCode, LPCTSTR lpszPath = NULL);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;
  int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) override;

  int m_nErrorCode;
  CString m_strPath;
};
