// CLongFileException (see LongFileException.h).
#include "LongFileException.h"

#include <algorithm>
#include <cstring>

#include "platform/qdcommon/QDCommon.h"

// Builds the message text from m_strPath on request, so that GetErrorMessage and ReportError share
// one wording, the first copying it to a buffer and the second showing it in a message box.
IMPLEMENT_DYNAMIC(CLongFileException, CException)

CLongFileException::CLongFileException(int nErrorCode, LPCTSTR lpszPath)
    : CException(TRUE), m_nErrorCode(nErrorCode), m_strPath(lpszPath != NULL ? lpszPath : "") {}

namespace {

CString TextOf(const CString& strPath) {
  CString strText;
  strText.Format(LoadStringFromFile("QDDB", "IDS_ERR_BACKUP_LONGPATH", "The path %s is too long."),
                 (LPCTSTR)strPath);
  return strText;
}

}  // namespace

BOOL CLongFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  if (lpszError == nullptr || nMaxError == 0) return FALSE;
  const CString strText = TextOf(m_strPath);
  // One byte is kept for the terminator: with nMaxError 10, at most 9 bytes of text are copied and
  // the rest is cut.
  const size_t n = std::min<size_t>(strText.GetLength(), nMaxError - 1);
  std::memcpy(lpszError, (LPCTSTR)strText, n);
  lpszError[n] = '\0';
  return TRUE;
}

int CLongFileException::ReportError(UINT nType, UINT) {
  return QDAfxMessageBox(TextOf(m_strPath), nType == MB_OK ? MB_OK | MB_ICONWARNING : nType);
}
