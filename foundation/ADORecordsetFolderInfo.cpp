// CADORecordsetFolderInfo: folder_info rows. The file is in three parts: the
// statements, the overrides of the wrapper's virtual operations, and the
// folder operations.
#include "foundation/ADORecordsetFolderInfo.h"

#include "foundation/TableSupport.h"
#include "platform/mfc/WaitCursor.h"

namespace {

constexpr char kFolderInfoTable[] = "[folder_info]";
// The filter patterns take %d, so the callers narrow the long id to int before formatting; an
// argument wider than the pattern expects would be misread.
constexpr char kFilterFolderID[] = "[folder_id] = %d";
constexpr char kFilterFolderIDAbove[] = "[folder_id] > %d";
constexpr char kFilterLiveFolder[] = "[folder_id] = %d and [file_count] > %d";
// The text goes in quoted, each single quote doubled (QuoteFilterText).
constexpr char kFilterPathName[] = "[path_name] = %s";

constexpr char kColFolderID[] = "folder_id";
constexpr char kColPathName[] = "path_name";
constexpr char kColFileCount[] = "file_count";
constexpr char kColSortType[] = "sort_type";
constexpr char kColFolderModifyTime[] = "folder_modify_time";

// The mark sits in file_count itself, so the row and its id outlive the deletion.
// MarkFolderDeleted, MarkFolderLive and the live filter must agree on this value.
constexpr long kDeletedFolder = -1;

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetFolderInfo::CADORecordsetFolderInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  // The numeric members have no initialisers, so they are set before anything can read them.
  // Inside a constructor the virtual call reaches this class's own version.
  ResetFields();
}

CADORecordsetFolderInfo::~CADORecordsetFolderInfo() {}

BOOL CADORecordsetFolderInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColFolderID, folder_id);
    GetFieldValue(kColPathName, path_name);
    qdtab::Load32(*this, kColFileCount, file_count);
    qdtab::Load16(*this, kColSortType, sort_type);
    GetFieldValue(kColFolderModifyTime, folder_modify_time);
    return TRUE;
  }
  // TRUE here does not mean that a row was written, so the operations that write test m_bReadOnly
  // themselves.
  if (m_bReadOnly) return TRUE;
  // AddFolder stores a row that AddNew began; Edit would turn it into a
  // change of the row under the cursor.
  if (GetEditStatus() != dbEditAdd) Edit();
  // All four columns are written whichever one the caller changed. The members must therefore hold
  // the intended row first, by a filter that loaded it or by ResetFields for a new one.
  SetFieldValue(kColPathName, path_name);
  qdtab::Store32(*this, kColFileCount, file_count);
  qdtab::Store16(*this, kColSortType, sort_type);
  SetFieldValue(kColFolderModifyTime, folder_modify_time);
  return Update();
}

BOOL CADORecordsetFolderInfo::Open(LPCTSTR lpszExec, int nOption) {
  return CADORecordset::Open(lpszExec, nOption);
}

BOOL CADORecordsetFolderInfo::Open(CADOConnection* pConnection, LPCTSTR lpszExec, int nOption) {
  return CADORecordset::Open(pConnection, lpszExec, nOption);
}

void CADORecordsetFolderInfo::ResetFields() {
  folder_id = 0;
  path_name.Empty();
  // Zero counts as live, so a row added from the reset members starts out live.
  file_count = 0;
  sort_type = 0;
  folder_modify_time = COleDateTime(0.0);
}

CString CADORecordsetFolderInfo::GetDefaultSQL() { return kFolderInfoTable; }

// ---------------------------------------------------------------------------
// Folder operations

BOOL CADORecordsetFolderInfo::FilterPath(const CString& strPath) {
  CString strFilter;
  strFilter.Format(kFilterPathName, (LPCTSTR)QuoteFilterText(strPath));
  SetFilter(strFilter);
  return GetRecordCount() > 0 && !IsEOF();
}

// The filter stays set after the call: the recordset remains narrowed to this id until another
// filter is set.
BOOL CADORecordsetFolderInfo::FilterID(long lFolderID) {
  CString strFilter;
  strFilter.Format(kFilterFolderID, (int)lFolderID);
  SetFilter(strFilter);
  return GetRecordCount() > 0 && !IsEOF();
}

// Does not look for an existing row of the path; FindOrAddFolder does that under the write lock
// before it calls here.
BOOL CADORecordsetFolderInfo::AddFolder(LPCTSTR lpszPath) {
  if (m_bReadOnly) return FALSE;
  try {
    if (!IsOpen()) Open();
    AddNew();
    // Clears what the members kept from the previous row, which the store would otherwise copy
    // into the new one. The path has to be set after this.
    ResetFields();
    path_name = qdtab::StoredPath(lpszPath);
    ExchangeFields(FALSE);
  } catch (CException* e) {
    e->ReportError();
    Close();
    // The same exception travels on, so it is not deleted here as it is in the handlers that
    // swallow the error.
    throw;
  }
  return TRUE;
}

// Tries the rows already read first, and starts a transaction only when a row may have to be
// added.
long CADORecordsetFolderInfo::FindOrAddFolder(LPCTSTR lpszPath, short& nSortType, BOOL bCreate) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (strPath.IsEmpty()) return -1;
  // A row once made is never removed, so a row this recordset has read is
  // still the path's.
  if (IsOpen() && FilterPath(strPath)) {
    nSortType = sort_type;
    return folder_id;
  }
  if (!bCreate || m_bReadOnly) {
    // Another connection or process may have added the row since it was read.
    if (IsOpen()) Requery();
    if (!FilterPath(strPath)) return -1;
    nSortType = sort_type;
    return folder_id;
  }
  // The write lock first, then the rows again: two processes that ask for
  // a new folder at once add one row, and the second finds the first's.
  CADOTransaction trans(*this);
  trans.Begin();
  if (IsOpen()) Requery();
  if (!FilterPath(strPath)) {
    // The second FilterPath loads the row just stored: the engine assigns folder_id, and AddFolder
    // left the member at 0.
    if (!AddFolder(strPath) || !FilterPath(strPath)) return -1;
    MoveLast();
  }
  // Both values are copied while the row is current, and nSortType is assigned only after Commit,
  // so a commit that throws leaves the caller's value alone.
  const long lFolderID = folder_id;
  const short nStored = sort_type;
  trans.Commit();
  nSortType = nStored;
  return lFolderID;
}

BOOL CADORecordsetFolderInfo::MarkFolderDeleted(LPCTSTR lpszPath) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (m_bReadOnly || strPath.IsEmpty()) return FALSE;
  try {
    if (!FilterPath(strPath)) return FALSE;
    // FilterPath has loaded the other columns, so the store writes the path, sort type and time
    // back as they were.
    file_count = kDeletedFolder;
    return ExchangeFields(FALSE);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    return FALSE;
  }
}

BOOL CADORecordsetFolderInfo::MarkFolderLive(LPCTSTR lpszPath) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (m_bReadOnly || strPath.IsEmpty()) return FALSE;
  if (!FilterPath(strPath)) return FALSE;
  // A live row is left unwritten and keeps its count; only -1 is turned into 0.
  if (file_count != kDeletedFolder) return TRUE;
  file_count = 0;
  return ExchangeFields(FALSE);
}

BOOL CADORecordsetFolderInfo::SetFolderSortType(long lFolderID, short nSortType) {
  CWaitCursor wait;
  try {
    if (!FilterID(lFolderID)) return FALSE;
    // Without this test ExchangeFields would answer TRUE although nothing was stored.
    if (m_bReadOnly) return FALSE;
    sort_type = nSortType;
    return ExchangeFields(FALSE);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    return FALSE;
  }
}

BOOL CADORecordsetFolderInfo::RenameFolderPaths(LPCTSTR lpszOldPath, LPCTSTR lpszNewPath) {
  if (m_bReadOnly) return FALSE;
  // Tells the shared tree rename which table to work on and which columns hold the path, the id
  // and the deleted mark.
  static constexpr qdtab::TreeTable kTree = {"folder_info", kColPathName, kColFolderID, kColFileCount};
  return qdtab::RenameTreeRows(*this, kTree, lpszOldPath, lpszNewPath);
}

CString CADORecordsetFolderInfo::GetFolderPath(long lFolderID) {
  try {
    // The id alone decides, so a deleted folder still yields its path, unlike in
    // GetLiveFolderPath.
    if (FilterID(lFolderID)) return path_name;
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  return CString();
}

COleDateTime CADORecordsetFolderInfo::GetFolderModifyTime(long lFolderID) {
  try {
    if (FilterID(lFolderID)) return folder_modify_time;
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  // A new row also starts with 0.0, so a caller cannot tell a missing folder from one whose time
  // was never set.
  return COleDateTime(0.0);
}

BOOL CADORecordsetFolderInfo::SetFolderModifyTime(long lFolderID, const COleDateTime& dtModify) {
  if (m_bReadOnly) return 0;
  CADOTransaction trans(*this);
  try {
    // Looked up before Begin, so an unknown id opens no transaction.
    if (!FilterID(lFolderID)) return 0;
    trans.Begin();
    Edit();
    folder_modify_time = dtModify;
    // Turns a refused update into an exception, so it takes the same way through Rollback as an
    // engine error.
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
  } catch (CException* e) {
    // Rolled back before the report, which may wait on a message box, so the transaction is not
    // held open meanwhile.
    trans.Rollback();
    e->ReportError();
    e->Delete();
  }
  return 0;
}

long CADORecordsetFolderInfo::CountFolders() {
  CString strFilter;
  strFilter.Format(kFilterFolderIDAbove, 0);
  // Replaces any filter an earlier lookup left, which would otherwise limit the count to that one
  // folder.
  SetFilter(strFilter);
  return GetRecordCount();
}

BOOL CADORecordsetFolderInfo::GetLiveFolderPath(long lFolderID, CString& strPath) {
  CString strFilter;
  // For id 12 this gives "[folder_id] = 12 and [file_count] > -1": a count of 0 passes, the
  // deleted mark -1 does not.
  strFilter.Format(kFilterLiveFolder, (int)lFolderID, (int)kDeletedFolder);
  SetFilter(strFilter);
  if (GetRecordCount() > 0 && !IsEOF()) {
    strPath = path_name;
    return TRUE;
  }
  strPath.Empty();
  return FALSE;
}

BOOL CADORecordsetFolderInfo::IsFolderCatalogued(LPCTSTR lpszPath) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (strPath.IsEmpty()) return FALSE;
  // Although only a question, this moves the recordset: after a hit the members hold the row
  // found.
  return FilterPath(strPath);
}
