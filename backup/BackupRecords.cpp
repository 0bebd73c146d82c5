// CBackupRecords (see BackupRecords.h): construction over a catalogue
// manager, the labels, adding a record, and the set names of a file's marks.
#include "backup/BackupRecords.h"

#include "backup/ADORecordsetBackupInfo.h"
#include "catalogue/DBManager.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"

namespace {

// The code of a backup operation asked for without a catalogue.
constexpr int kErrNoManager = 3;

constexpr char kFindLabel[] = "[backup_lable] = %s";
constexpr char kMarkDelimiter[] = "$$";
constexpr char kNameSeparator[] = " | ";

}  // namespace

CBackupRecords::CBackupRecords(CDBManager* pManager) : m_pBackupInfo(NULL) {
  if (pManager == NULL || !pManager->IsUsable()) throw new CADOException(kErrNoManager);
  m_pBackupInfo = new CADORecordsetBackupInfo(pManager->m_pDB, pManager->m_bReadOnly);
  try {
    m_pBackupInfo->Open();
  } catch (...) {
    // The destructor does not run for an object that was never made.
    delete m_pBackupInfo;
    m_pBackupInfo = NULL;
    throw;
  }
}

CBackupRecords::~CBackupRecords() {
  if (m_pBackupInfo == NULL) return;
  m_pBackupInfo->Close();
  delete m_pBackupInfo;
  m_pBackupInfo = NULL;
}

BOOL CBackupRecords::GetBackupLabels(CStringList& listLabels) {
  if (m_pBackupInfo->GetRecordCount() <= 0) return FALSE;
  for (m_pBackupInfo->MoveFirst(); !m_pBackupInfo->IsEOF(); m_pBackupInfo->MoveNext())
    listLabels.AddTail(m_pBackupInfo->backup_lable);
  return TRUE;
}

BOOL CBackupRecords::FindLabel(const CString& strLabel) {
  if (m_pBackupInfo->GetRecordCount() <= 0) return FALSE;
  CString strFind;
  // Quoted, each single quote doubled: a label never changes the criterion.
  strFind.Format(kFindLabel, (LPCTSTR)CADORecordset::QuoteFilterText(strLabel));
  m_pBackupInfo->MoveFirst();
  return m_pBackupInfo->Find(strFind, CADORecordset::searchForward);
}

void CBackupRecords::AddBackupRecord(const CString& strLabel, const CString& strFolderPath,
                                     const CString& strSetName) {
  if (strLabel.IsEmpty() || FindLabel(strLabel)) return;
  // AddNew answers FALSE, without throwing, when the cursor refuses a new
  // row; the caller learns of it as of any other engine error.
  if (!m_pBackupInfo->AddNew()) {
    const DWORD dwError = m_pBackupInfo->GetLastError();
    throw new CADOException(dwError != 0 ? (int)dwError : (int)qd::db::kErrFail);
  }
  m_pBackupInfo->backup_lable = strLabel;
  m_pBackupInfo->backup_path = strFolderPath;
  m_pBackupInfo->backup_name = strSetName;
  try {
    if (!m_pBackupInfo->ExchangeFields(FALSE)) throw new CADOException((int)qd::db::kErrFail);
  } catch (...) {
    // A refused row must not stay pending for the next move to write.
    m_pBackupInfo->CancelUpdate();
    throw;
  }
}

CString CBackupRecords::GetBackupNames(const CString& strMarks) {
  CString strNames;
  if (strMarks.IsEmpty() || m_pBackupInfo->GetRecordCount() <= 0) return strNames;
  CString strRest = strMarks;
  int nAt = 0;
  while ((nAt = strRest.Find(kMarkDelimiter)) >= 0) {
    // The part up to and including the first "$$", without its dollars:
    // "$$A$$$$B$$" gives "", "A", "", "B" in turn.
    CString strLabel = strRest.Left(nAt + 2);
    strRest = strRest.Mid(nAt + 2);
    strLabel.Remove('$');
    if (strLabel.IsEmpty() || !FindLabel(strLabel)) continue;
    CString strName;
    m_pBackupInfo->GetFieldValue("backup_name", strName);
    if (!strNames.IsEmpty()) strNames += kNameSeparator;
    strNames += strName;
  }
  return strNames;
}
