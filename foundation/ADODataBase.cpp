// CADODataBase.
#include "foundation/ADODataBase.h"

#include "platform/com/ComError.h"
#include "platform/com/ComInit.h"

namespace {
constexpr char kConnectionStringLabel[] = "Connection String = ";
constexpr char kDataBaseErrorFormat[] =
    "CADODataBase Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n";
}  // namespace

CADODataBase::CADODataBase() : m_pConnection(nullptr), m_dwLastError(0), m_bComInitialised(FALSE) {
  // CoInitialize also succeeds with S_FALSE when the thread already has COM initialised, and that
  // call too needs its CoUninitialize, so SUCCEEDED decides and not a comparison with S_OK.
  m_bComInitialised = SUCCEEDED(CoInitialize(nullptr));
  m_pConnection = new CADOConnection;
}

CADODataBase::~CADODataBase() {
  Close();
  // Drops only this object's reference, and must come before CoUninitialize below.
  m_pConnection->Release();
  m_pConnection = nullptr;
  m_strConnection.Empty();
  m_strLastError.Empty();
  m_strErrorDescription.Empty();
  m_dwLastError = 0;
  if (m_bComInitialised) CoUninitialize();
}

BOOL CADODataBase::Open(LPCTSTR lpszConnection, LPCTSTR, LPCTSTR) {
  if (IsOpen()) Close();
  // Stored before the attempt, so a string whose open fails is still the one an empty call
  // retries.
  if (lpszConnection != nullptr && *lpszConnection != '\0') m_strConnection = lpszConnection;
  try {
    m_pConnection->Open(m_strConnection);
  } catch (_com_error& e) {
    // Only a failure writes the error fields. A later successful Open leaves them as they are, so
    // the return value tells whether this call worked.
    m_dwLastError = (DWORD)e.Error();
    m_strErrorDescription = e.Description();
    CString strBlock;
    strBlock.Format(kDataBaseErrorFormat, (unsigned long)m_dwLastError, e.ErrorMessage(),
                    (LPCTSTR)e.Source(), (LPCTSTR)e.Description());
    m_strLastError = kConnectionStringLabel + m_strConnection + "\n" + strBlock;
    return FALSE;
  }
  return TRUE;
}

BOOL CADODataBase::IsOpen() { return m_pConnection != nullptr && m_pConnection->IsOpen(); }

void CADODataBase::Close() {
  if (IsOpen()) m_pConnection->Close();
}
