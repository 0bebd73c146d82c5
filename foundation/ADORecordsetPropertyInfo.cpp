// CADORecordsetPropertyInfo: property_info rows. The statements, the
// overrides, then filtering, saving and deleting values.
#include "foundation/ADORecordsetPropertyInfo.h"

#include "foundation/ADOConnection.h"
#include "foundation/TableSupport.h"
#include "platform/mfc/WaitCursor.h"

namespace {

// Reads, adds, changes and deletes keyword values of files and folders through one recordset whose
// members mirror the current row. A write goes AddNew or Edit, then the members, then
// ExchangeFields(FALSE), whose Update stores the row. Changing or deleting values narrows the view
// with SetFilter and leaves that filter behind, so a reader must set its own first. The
// transaction serial noted on opening tells a caller whether the cached rows can be filtered again
// without a new read.
constexpr char kPropertyInfoTable[] = "[property_info]";
constexpr char kFilterFileID[] = "[file_id] = %d";
constexpr char kFilterFolderID[] = "[folder_id] = %d";
constexpr char kFilterPropertyID[] = "[property_id] = %d";

constexpr char kColPropertyID[] = "property_id";
constexpr char kColFileID[] = "file_id";
constexpr char kColFolderID[] = "folder_id";
constexpr char kColKeywordID[] = "keyword_id";
constexpr char kColKeywordData[] = "keyword_data";

}  // namespace

CADORecordsetPropertyInfo::CADORecordsetPropertyInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  ResetFields();
}

CADORecordsetPropertyInfo::~CADORecordsetPropertyInfo() {}

BOOL CADORecordsetPropertyInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColPropertyID, property_id);
    qdtab::Load32(*this, kColFileID, file_id);
    qdtab::Load32(*this, kColFolderID, folder_id);
    qdtab::Load32(*this, kColKeywordID, keyword_id);
    GetFieldValue(kColKeywordData, keyword_data);
    return TRUE;
  }
  qdtab::Store32(*this, kColFileID, file_id);
  qdtab::Store32(*this, kColFolderID, folder_id);
  qdtab::Store32(*this, kColKeywordID, keyword_id);
  SetFieldValue(kColKeywordData, keyword_data);
  return Update();
}

void CADORecordsetPropertyInfo::ResetFields() {
  property_id = 0;
  file_id = 0;
  folder_id = 0;
  keyword_id = 0;
  keyword_data.Empty();
}

CString CADORecordsetPropertyInfo::GetDefaultSQL() { return kPropertyInfoTable; }

BOOL CADORecordsetPropertyInfo::IsCurrentInTransaction() {
  CADOConnection* pConn = GetActiveConnection();
  // Serial 0 stands for rows read outside a transaction, so two zeros must not pass as a match.
  return IsOpen() && pConn != NULL && m_nReadInTrans != 0 && m_nReadInTrans == pConn->GetTransSerial();
}

void CADORecordsetPropertyInfo::FilterProperties(long lFileID, long lFolderID) {
  if (lFileID != 0 && lFolderID != 0) return;
  if (!IsOpen()) {
    Open();
    CADOConnection* pConn = GetActiveConnection();
    // Noted only when this call opens the recordset. Later calls filter the cached rows, so the
    // serial must go on naming the transaction they were read in.
    m_nReadInTrans = pConn != NULL ? pConn->GetTransSerial() : 0;
  }
  CWaitCursor wait;
  CString strFilter;
  if (lFileID != 0) {
    strFilter.Format(kFilterFileID, (int)lFileID);
  } else {
    strFilter.Format(kFilterFolderID, (int)lFolderID);
  }
  SetFilter(strFilter);
}

void CADORecordsetPropertyInfo::SavePropertyInfo(long lPropertyID, long lKeywordID,
                                                 const CString& strData, long lFileID,
                                                 long lFolderID) {
  if (m_bReadOnly) return;
  CWaitCursor wait;
  CADOTransaction trans(*this);
  try {
    if (lPropertyID == 0) {
      if (!IsOpen()) Open();
      trans.Begin();
      if (!AddNew()) qdtab::ThrowRefused();
      ResetFields();
      file_id = lFileID;
      folder_id = lFolderID;
      keyword_id = lKeywordID;
      keyword_data = strData;
      // A FALSE result is turned into a throw, so that a refused write reaches the rollback and
      // not the commit.
      if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
      trans.Commit();
      return;
    }
    if (!IsOpen()) Open();
    CString strFilter;
    strFilter.Format(kFilterPropertyID, (int)lPropertyID);
    SetFilter(strFilter);
    // Leaves before Begin, so an id without a row opens no transaction.
    if (IsEOF() || GetRecordCount() <= 0) return;
    trans.Begin();
    Edit();
    // Only the value changes. SetFilter loaded the row's ids into the members and they are stored
    // back as read; the other id arguments are not used here.
    keyword_data = strData;
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
  } catch (CException* e) {
    trans.Rollback();
    e->ReportError();
    // Closing drops the pending change and the cached rows, so the next call starts from a new
    // read.
    Close();
    e->Delete();
  }
}

BOOL CADORecordsetPropertyInfo::DeleteFileProperties(long lFileID) {
  try {
    if (!IsOpen()) Open();
    CString strFilter;
    strFilter.Format(kFilterFileID, (int)lFileID);
    SetFilter(strFilter);
    while (!IsEOF() && GetRecordCount() > 0) {
      if (!CADORecordset::Delete()) break;
      // The cursor still stands on the deleted row; this step takes it to the next visible one.
      MoveNext();
    }
  } catch (CException* e) {
    // Some rows may be gone and others not, so the cache no longer counts as current for
    // IsCurrentInTransaction.
    m_nReadInTrans = 0;
    e->Delete();
  }
  return TRUE;
}
