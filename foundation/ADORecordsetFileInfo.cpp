// CADORecordsetFileInfo: file_info rows. The statements first, then the
// overrides of the wrapper's virtual operations (Delete among them: taking a
// file out of the order), then the lookups, then AddOrUpdateFile and the name
// index behind FindFileName.
#include "foundation/ADORecordsetFileInfo.h"


#include "foundation/ADOConnection.h"
#include "foundation/ADOErrors.h"
#include "foundation/TableSupport.h"
#include "foundation/db/Engine.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/WaitCursor.h"

namespace {

constexpr char kFileInfoTable[] = "[file_info] ORDER BY [current_index] , [stack_index]";
constexpr char kFilterFolderID[] = "[folder_id] = %d";
// Criteria of Find: the name goes in quoted, each single quote doubled.
constexpr char kFindFileName[] = "[file_name] = %s";
constexpr char kFindFileID[] = "[file_id] = '%d'";
constexpr char kSetUncheckedSql[] = "UPDATE [file_info] SET [file_unchecked] = ? WHERE [file_id] = ?";

constexpr char kColFileID[] = "file_id";
constexpr char kColDataType[] = "data_type";
constexpr char kColFileName[] = "file_name";
constexpr char kColFolderID[] = "folder_id";
constexpr char kColCreateTime[] = "create_time";
constexpr char kColModifyTime[] = "modify_time";
constexpr char kColBackupLabel[] = "backup_label";
constexpr char kColZoomSize[] = "zoom_size";
constexpr char kColCurrentIndex[] = "current_index";
constexpr char kColStackIndex[] = "stack_index";
constexpr char kColImageWidth[] = "image_width";
constexpr char kColImageHeight[] = "image_height";
constexpr char kColImageDpiX[] = "image_dpix";
constexpr char kColImageDpiY[] = "image_dpiy";
constexpr char kColImageSize[] = "image_size";
constexpr char kColImageBitCount[] = "image_bit_count";
constexpr char kColImageType[] = "image_type";
constexpr char kColAudioName[] = "audio_name";
constexpr char kColFileUnchecked[] = "file_unchecked";

constexpr long kNotInOrder = -1;

// Same status and the same day number: the rule by which the folder's undo
// recognises a removed file (a never-set time matches only a never-set one).
BOOL SameTime(const COleDateTime& a, const COleDateTime& b) {
  return a.GetStatus() == b.GetStatus() && (DATE)a == (DATE)b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetFileInfo::CADORecordsetFileInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly,
                                             long lFolderID)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  ResetFields();
  if (lFolderID != -1) {
    Open();
    FilterFolder(lFolderID);
  }
}

CADORecordsetFileInfo::~CADORecordsetFileInfo() {}

BOOL CADORecordsetFileInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad && m_bLoadIndexOnly) {
    qdtab::Load32(*this, kColCurrentIndex, current_index);
    return TRUE;
  }
  if (bLoad) {
    qdtab::Load32(*this, kColFileID, file_id);
    qdtab::Load16(*this, kColDataType, data_type);
    GetFieldValue(kColFileName, file_name);
    qdtab::Load32(*this, kColFolderID, folder_id);
    GetFieldValue(kColCreateTime, create_time);
    GetFieldValue(kColModifyTime, modify_time);
    GetFieldValue(kColBackupLabel, backup_label);
    qdtab::Load16(*this, kColZoomSize, zoom_size);
    qdtab::Load32(*this, kColCurrentIndex, current_index);
    qdtab::Load32(*this, kColStackIndex, stack_index);
    qdtab::Load32(*this, kColImageWidth, image_width);
    qdtab::Load32(*this, kColImageHeight, image_height);
    qdtab::Load32(*this, kColImageDpiX, image_dpix);
    qdtab::Load32(*this, kColImageDpiY, image_dpiy);
    qdtab::Load32(*this, kColImageSize, image_size);
    qdtab::Load16(*this, kColImageBitCount, image_bit_count);
    qdtab::Load16(*this, kColImageType, image_type);
    GetFieldValue(kColAudioName, audio_name);
    qdtab::Load16(*this, kColFileUnchecked, file_unchecked);
    return TRUE;
  }
  if (m_bReadOnly) return TRUE;
  qdtab::Store16(*this, kColDataType, data_type);
  SetFieldValue(kColFileName, file_name);
  qdtab::Store32(*this, kColFolderID, folder_id);
  SetFieldValue(kColCreateTime, create_time);
  SetFieldValue(kColModifyTime, modify_time);
  SetFieldValue(kColBackupLabel, backup_label);
  qdtab::Store16(*this, kColZoomSize, zoom_size);
  qdtab::Store32(*this, kColCurrentIndex, current_index);
  qdtab::Store32(*this, kColStackIndex, stack_index);
  qdtab::Store32(*this, kColImageWidth, image_width);
  qdtab::Store32(*this, kColImageHeight, image_height);
  qdtab::Store32(*this, kColImageDpiX, image_dpix);
  qdtab::Store32(*this, kColImageDpiY, image_dpiy);
  qdtab::Store32(*this, kColImageSize, image_size);
  qdtab::Store16(*this, kColImageBitCount, image_bit_count);
  qdtab::Store16(*this, kColImageType, image_type);
  SetFieldValue(kColAudioName, audio_name);
  qdtab::Store16(*this, kColFileUnchecked, file_unchecked);
  return Update();
}

void CADORecordsetFileInfo::ResetFields() {
  file_id = 0;
  data_type = 0;
  file_name.Empty();
  folder_id = 0;
  create_time = COleDateTime(0.0);
  modify_time = COleDateTime(0.0);
  backup_label.Empty();
  zoom_size = 0;
  current_index = kNotInOrder;
  stack_index = kNotInOrder;
  image_width = 0;
  image_height = 0;
  image_dpix = 0;
  image_dpiy = 0;
  image_size = 0;
  image_bit_count = 0;
  image_type = 0;
  audio_name.Empty();
  file_unchecked = 0;
}

CString CADORecordsetFileInfo::GetDefaultSQL() { return kFileInfoTable; }

// Delete takes m_cs although only AddOrUpdateFile is required to: it
// positions on and rewrites every row of the folder, which is exactly what
// the lock keeps apart from the thumbnail thread's setters. The lock is
// recursive, so callers that already hold it are unaffected.
BOOL CADORecordsetFileInfo::Delete() {
  CSingleLock lock(&m_cs, TRUE);
  if (m_bReadOnly || IsEOF() || IsBOF()) return FALSE;
  long lIndex = kNotInOrder;
  qdtab::Load32(*this, kColCurrentIndex, lIndex);
  if (lIndex == kNotInOrder) return FALSE;
  long lFileID = 0;
  qdtab::Load32(*this, kColFileID, lFileID);

  CADOTransaction trans(*this);
  try {
    if (!IsOpen()) Open();
    SetBookmark();
    trans.Begin();
    TakeOutOfOrder(lIndex);
    trans.Commit();
  } catch (CException* e) {
    // Decided: an engine error leaves no half-renumbered order behind. The
    // rollback also reads the cache again, which still held the values
    // written before the error.
    trans.Rollback();
    CString strCriterion;
    strCriterion.Format(kFindFileID, (int)lFileID);
    if (GetRecordCount() > 0) {
      MoveFirst();
      if (Find(strCriterion, 1)) ExchangeFields(TRUE);
    }
    e->ReportError();
    e->Delete();
    return FALSE;
  }
  GoBookmark();
  ExchangeFields(TRUE);
  return TRUE;
}

void CADORecordsetFileInfo::TakeOutOfOrder(long lIndex) {
  Edit();
  SetFieldValue(kColCurrentIndex, (long)(kNotInOrder));
  SetFieldValue(kColStackIndex, (long)(kNotInOrder));
  if (!Update()) qdtab::ThrowRefused();
  // The walk reads only current_index of each row (Delete reloads the whole
  // row it ends on): loading all nineteen columns of every row was most of
  // the cost in a folder of thousands of files.
  struct IndexOnly {
    BOOL& bFlag;
    explicit IndexOnly(BOOL& b) : bFlag(b) { bFlag = TRUE; }
    ~IndexOnly() { bFlag = FALSE; }
  } indexOnly(m_bLoadIndexOnly);
  for (MoveFirst(); !IsEOF(); MoveNext()) {
    long lRowIndex = current_index;
    if (lRowIndex == lIndex) {
      // Another page of the same stack: it leaves the order too.
      Edit();
      SetFieldValue(kColCurrentIndex, (long)(kNotInOrder));
      SetFieldValue(kColStackIndex, (long)(kNotInOrder));
      if (!Update()) qdtab::ThrowRefused();
    } else if (lRowIndex > lIndex) {
      Edit();
      SetFieldValue(kColCurrentIndex, (long)(lRowIndex - 1));
      if (!Update()) qdtab::ThrowRefused();
    }
  }
}

// ---------------------------------------------------------------------------
// Lookups

BOOL CADORecordsetFileInfo::FilterFolder(long lFolderID) {
  CWaitCursor wait;
  if (!IsOpen()) Open();
  CString strFilter;
  strFilter.Format(kFilterFolderID, (int)lFolderID);
  SetFilter(strFilter);
  return TRUE;
}

BOOL CADORecordsetFileInfo::FindFileName(LPCTSTR lpszFileName) {
  CWaitCursor wait;
  if (!IsOpen() || GetRecordCount() <= 0) return FALSE;
  CString strCriterion;
  strCriterion.Format(kFindFileName, (LPCTSTR)QuoteFilterText(lpszFileName));
  const CString strName(lpszFileName);
  // The criterion matches ignoring case; the cursor's index hands out the
  // rows of the name one after another, so only case twins cost a second
  // look.
  long nFirst = -1;
  MoveFirst();
  while (Find(strCriterion, 1)) {
    const long nPos = GetAbsolutePosition();
    CString strStored;
    GetFieldValue(kColFileName, strStored);
    if (strStored == strName) {
      ExchangeFields(TRUE);
      return TRUE;
    }
    if (nFirst < 0) nFirst = nPos;
    if (!SetAbsolutePosition(nPos + 1)) break;
  }
  if (nFirst < 0 || !SetAbsolutePosition(nFirst)) return FALSE;
  ExchangeFields(TRUE);
  return TRUE;
}

BOOL CADORecordsetFileInfo::FindFileID(long lFileID) {
  CWaitCursor wait;
  if (!IsOpen() || GetRecordCount() <= 0) return FALSE;
  CString strCriterion;
  strCriterion.Format(kFindFileID, (int)lFileID);
  // From the first row without loading it: every setter of every item
  // positions here, and only the row found is loaded.
  if (!SetAbsolutePosition(1)) MoveFirst();
  if (!Find(strCriterion, 1)) return FALSE;
  ExchangeFields(TRUE);
  return TRUE;
}

void CADORecordsetFileInfo::SetUncheckedForFiles(const std::vector<long>& fileIDs, short nState) {
  if (m_bReadOnly) throw new CADOException(CADOException::kReadOnly);
  if (fileIDs.empty()) return;
  CSingleLock lock(&m_cs, TRUE);
  CADOConnection* pConn = GetActiveConnection();
  if (pConn == NULL) qdtab::ThrowRefused();
  CADOTransaction trans(*this);
  trans.Begin();
  try {
    auto connLock = pConn->Lock();
    qd::db::StatementUse use(*pConn, kSetUncheckedSql);
    for (long lFileID : fileIDs) {
      use->BindInt64(1, nState);
      use->BindInt64(2, lFileID);
      while (use->Step()) {}
      use->Reset();
    }
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  trans.Commit();
  if (IsOpen()) Requery();
}

BOOL CADORecordsetFileInfo::ScanFileName(LPCTSTR lpszFileName) {
  CWaitCursor wait;
  if (!IsOpen() || GetRecordCount() <= 0) return FALSE;
  const CString strName(lpszFileName);
  long nFirst = -1;
  for (MoveFirst(); !IsEOF(); MoveNext()) {
    if (file_name == strName) return TRUE;
    if (nFirst < 0 && file_name.CompareNoCase(strName) == 0) nFirst = GetAbsolutePosition();
  }
  if (nFirst < 0 || !SetAbsolutePosition(nFirst)) return FALSE;
  ExchangeFields(TRUE);
  return TRUE;
}

BOOL CADORecordsetFileInfo::FindFileAt(long lIndex, LPCTSTR lpszFileName,
                                       const COleDateTime& dtCreate) {
  CWaitCursor wait;
  if (!IsOpen() || GetRecordCount() <= 0) return FALSE;
  const CString strName(lpszFileName);
  long nFirst = -1;
  for (MoveFirst(); !IsEOF(); MoveNext()) {
    if (current_index != lIndex || !SameTime(create_time, dtCreate)) continue;
    if (file_name == strName) return TRUE;
    if (nFirst < 0 && file_name.CompareNoCase(strName) == 0) nFirst = GetAbsolutePosition();
  }
  if (nFirst < 0 || !SetAbsolutePosition(nFirst)) return FALSE;
  ExchangeFields(TRUE);
  return TRUE;
}

// ---------------------------------------------------------------------------
// AddOrUpdateFile

BOOL CADORecordsetFileInfo::AddOrUpdateFile(long lFolderID, LPCTSTR lpszFileName, long lFileSize,
                                            const COleDateTime& dtCreate,
                                            const COleDateTime& dtModify, long lIndex, BOOL bExactName) {
  CSingleLock lock(&m_cs, TRUE);
  BOOL bAdded = FALSE;
  if (IsOpen() && GetRecordCount() > 0 && FindFileName(lpszFileName) &&
      (!bExactName || file_name == CString(lpszFileName))) {
    Edit();
  } else {
    if (!AddNew()) return FALSE;
    ResetFields();
    bAdded = TRUE;
  }
  file_name = lpszFileName;
  folder_id = lFolderID;
  current_index = lIndex;
  image_size = lFileSize;
  data_type = 0;
  create_time = dtCreate;
  modify_time = dtModify;
  BOOL bStored = ExchangeFields(FALSE);
  if (bAdded) {
    MoveLast();
  }
  return bStored;
}
