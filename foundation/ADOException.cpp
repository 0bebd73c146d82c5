// CADOException.
#include "foundation/ADOException.h"

#include <cstdio>

#include "foundation/ADOErrors.h"
#include "platform/qdcommon/QDCommon.h"

namespace {
constexpr char kTextSection[] = "QDDB";
constexpr char kReadOnlyKey[] = "IDS_ERROR_READLY";
}  // namespace

IMPLEMENT_DYNAMIC(CADOException, CException)

CADOException::CADOException(int nErrorCode) : m_nErrorCode(nErrorCode) {}

// Source, description and file stay empty here; the key alone leads to the text.
CADOException::CADOException(LPCTSTR lpszMessageKey) : m_nErrorCode(0), m_strMessageKey(lpszMessageKey) {}

CADOException::CADOException(int nErrorCode, LPCTSTR lpszSource, LPCTSTR lpszDescription)
    : m_nErrorCode(nErrorCode), m_strSource(lpszSource), m_strDescription(lpszDescription) {}

BOOL CADOException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  // Cleared before the buffer is checked, so it is set even when the result is FALSE.
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  if (lpszError == nullptr || nMaxError == 0) return FALSE;
  CString strText;
  // The read-only code wins over a message key, and a key over the engine's description. A full
  // disk with neither key nor file gives "the catalogue could not be written: the disk is full",
  // then the description in parentheses.
  if (m_nErrorCode == kReadOnly)
    strText = LoadStringFromFile(kTextSection, kReadOnlyKey);
  else if (!m_strMessageKey.IsEmpty())
    strText = LoadStringFromFile(kTextSection, m_strMessageKey);
  else
    strText = qd::db::DescribeFailure((HRESULT)m_nErrorCode, m_strFile.str(), m_strDescription.str()).c_str();
  // Cuts a long text to nMaxError - 1 characters plus the terminating zero, and still returns
  // TRUE.
  std::snprintf(lpszError, nMaxError, "%s", (LPCTSTR)strText);
  return TRUE;
}

int CADOException::ReportError(UINT, UINT) {
  const CString strKey = (m_nErrorCode == kReadOnly) ? CString(kReadOnlyKey) : m_strMessageKey;
  // An engine failure carries no key, so no box appears for it here.
  if (strKey.IsEmpty()) return 1;
  const CString strText = LoadStringFromFile(kTextSection, strKey);
  if (!strText.IsEmpty()) QDAfxMessageBox(strText, 0, 0);
  return 1;
}
