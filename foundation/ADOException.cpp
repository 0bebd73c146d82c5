// CADOException.
#include "foundation/ADOException.h"

#include "platform/qdcommon/QDCommon.h"

namespace {
constexpr char kTextSection[] = "QDDB";
constexpr char kReadOnlyKey[] = "IDS_ERROR_READLY";
}  // namespace

IMPLEMENT_DYNAMIC(CADOException, CException)

CADOException::CADOException(int nErrorCode) : m_nErrorCode(nErrorCode) {}

CADOException::CADOException(LPCTSTR lpszMessageKey) : m_nErrorCode(0), m_strMessageKey(lpszMessageKey) {}

int CADOException::ReportError(UINT, UINT) {
  const CString strKey = (m_nErrorCode == kReadOnly) ? CString(kReadOnlyKey) : m_strMessageKey;
  if (strKey.IsEmpty()) return 1;
  const CString strText = LoadStringFromFile(kTextSection, strKey);
  if (!strText.IsEmpty()) QDAfxMessageBox(strText, 0, 0);
  return 1;
}
