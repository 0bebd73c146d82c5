// CItemFolderCategory's own editing (see ItemFolderCategory.h): members
// added and removed, the sort type, the list form of DeleteItem, and the
// hooks through which the disk folder's edits (undo of removals above all)
// work on the category's memberships instead of its files' rows.
//
// Host's thread only.
#include <set>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "items/CategoryMembership.h"
#include "items/FolderEdit.h"
#include "items/ItemFileCategory.h"
#include "items/ItemFolderCategory.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/FindFile.h"

using namespace qd::folderedit;

namespace {

// The creation time of a file as the catalogue stores it (the load's
// conversion); FALSE when there is no file of that path.
BOOL CataloguedCreationTime(const CString& strFull, COleDateTime& dtCreate) {
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strFull, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FALSE;
  FILETIME ftLocal;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&fd.ftCreationTime, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st)) {
    dtCreate.SetStatus(COleDateTime::invalid);
  } else {
    dtCreate = COleDateTime(st);
  }
  return TRUE;
}

// A folder that QDDB_CreateFolder built, freed however the scope ends.
struct BuiltFolder {
  CItemFolder* pFolder = NULL;
  ~BuiltFolder() { QDDB_FreeFolder(pFolder); }
};

}  // namespace

// ---- Hooks ----------------------------------------------------------------------------

CADORecordset* CItemFolderCategory::OrderRecordset() { return m_pCategoryInfo; }

void CItemFolderCategory::ReopenViews() {
  UpdateDBToFolder();
  if (m_pCategoryInfo->IsOpen()) m_pCategoryInfo->Close();
  m_pCategoryInfo->Open();
  m_pCategoryInfo->FilterCategory(m_lCategoryID);
}

BOOL CItemFolderCategory::FindPlacedMembership(long lFileID) {
  if (m_pCategoryInfo->GetRecordCount() <= 0) return FALSE;
  for (m_pCategoryInfo->MoveFirst(); !m_pCategoryInfo->IsEOF(); m_pCategoryInfo->MoveNext())
    if (m_pCategoryInfo->file_id == lFileID && m_pCategoryInfo->current_index > -1) return TRUE;
  return FALSE;
}

BOOL CItemFolderCategory::FindRemovedRow(const CString& strName, RemovedRow& row) {
  if (m_pCategoryInfo == NULL || m_pFileInfo == NULL || m_pDBManager == NULL || !IsPlainFileName(strName))
    return FALSE;
  ReopenViews();
  if (m_pCategoryInfo->GetRecordCount() <= 0) return FALSE;
  std::set<long> placed;
  std::vector<std::pair<long, long>> removed;  // (membership, file)
  for (m_pCategoryInfo->MoveFirst(); !m_pCategoryInfo->IsEOF(); m_pCategoryInfo->MoveNext()) {
    if (m_pCategoryInfo->share_file != 0) continue;
    if (m_pCategoryInfo->current_index > -1) {
      placed.insert(m_pCategoryInfo->file_id);
    } else {
      removed.emplace_back(m_pCategoryInfo->category_info_id, m_pCategoryInfo->file_id);
    }
  }
  for (const auto& [lMemberID, lFileID] : removed) {
    // A member in the order must not enter it a second time.
    if (placed.count(lFileID) != 0) continue;
    if (!m_pFileInfo->FindFileID(lFileID) || m_pFileInfo->file_name.CompareNoCase(strName) != 0) continue;
    const COleDateTime dtStored = m_pFileInfo->create_time;
    const CString strDir = m_pDBManager->GetFolderPath(m_pFileInfo->folder_id);
    COleDateTime dtOnDisk;
    if (strDir.IsEmpty() || !CataloguedCreationTime(strDir + "\\" + m_pFileInfo->file_name, dtOnDisk)) continue;
    if (dtOnDisk.GetStatus() != dtStored.GetStatus() || (DATE)dtOnDisk != (DATE)dtStored) continue;
    row.lFileID = lFileID;
    row.lMemberID = lMemberID;
    row.strDir = strDir;
    return TRUE;
  }
  return FALSE;
}

CItemFile* CItemFolderCategory::PlaceRemovedRow(const RemovedRow& row, long lPlace, long lStackIndex,
                                                short nDataType) {
  if (!m_pCategoryInfo->FindCategoryInfoID(row.lMemberID)) throw new CADOException((int)qd::db::kErrFail);
  try {
    m_pCategoryInfo->Edit();
    m_pCategoryInfo->SetFieldValue("current_index", lPlace);
    m_pCategoryInfo->SetFieldValue("stack_index", lStackIndex);
    m_pCategoryInfo->SetFieldValue("Data_type", (int)nDataType);
    if (!m_pCategoryInfo->Update()) throw new CADOException((int)qd::db::kErrFail);
  } catch (...) {
    m_pCategoryInfo->CancelUpdate();
    throw;
  }
  // The member copies both rows as the recordsets hold them now.
  if (!m_pCategoryInfo->FindCategoryInfoID(row.lMemberID) || !m_pFileInfo->FindFileID(row.lFileID))
    throw new CADOException((int)qd::db::kErrFail);
  return new CItemFileCategory(this, m_pCategoryInfo, m_pFileInfo, row.strDir, m_pUpdateWnd);
}

// ---- Sort type --------------------------------------------------------------------------

void CItemFolderCategory::SetSortType(short nSortType) {
  if (m_pDBManager == NULL || !m_pDBManager->IsUsable()) return;
  ThrowIfReadOnly();
  // The category's own row; folder_info has none under the category's id.
  if (m_pDBManager->SetCategorySortType(m_lCategoryID, nSortType)) m_nSortType = nSortType;
}

// ---- Removing members ---------------------------------------------------------------------

BOOL CItemFolderCategory::DeleteItem(CPtrList* pItems) {
  if (pItems == NULL || m_pCategoryInfo == NULL) return FALSE;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  for (POSITION pos = pItems->GetTailPosition(); pos != NULL;)
    CItemFolderDisk::DeleteItem((CItemFile*)pItems->GetPrev(pos));
  return TRUE;
}

void CItemFolderCategory::RemoveAllItem() {
  if (m_pDBManager == NULL || !m_pDBManager->IsUsable() || m_pCategoryInfo == NULL) return;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  COrderChange change(*this, m_pCategoryInfo);
  // Every row of the category goes in one statement loop; the members'
  // own removals would delete the same rows one transaction each.
  if (!m_pDBManager->m_pCategoryInfo->DeleteCategoryRows(m_lCategoryID)) return;
  POSITION pos = m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    m_mapItemFile.GetNextAssoc(pos, strKey, pObject);
    change.Remove((CItemFile*)pObject);
  }
  m_mapItemFile.RemoveAll();
  change.Commit();
  if (m_pCategoryInfo->IsOpen()) m_pCategoryInfo->Requery();
}

// ---- Adding a member -------------------------------------------------------------------------

void CItemFolderCategory::AddFileToCategory(const CString& strFilePath) {
  if (m_pDBManager == NULL || !m_pDBManager->IsUsable() || m_pCategoryInfo == NULL || m_pFileInfo == NULL) return;
  if (strFilePath.IsEmpty()) return;
  const CString strName = _GetNoPathName(strFilePath);
  CString strDir = _GetPathName(strFilePath);
  DelLastBackslash(strDir);
  if (!IsPlainFileName(strName) || strDir.IsEmpty()) return;
  if (_IsDirectory(strFilePath) || !_IsFileExist(strFilePath, 0)) return;
  // The directory must be one its catalogue knows.
  CDBManager* pDirManager = GetDBManagerByPath(strDir);
  if (pDirManager == NULL || !pDirManager->IsUsable() || _IsCategoryFolder(strDir)) return;
  short nSortType = 0;
  if (pDirManager->GetFolderID(strDir, nSortType, FALSE) == -1) return;
  ThrowIfReadOnly();

  CFolderEditScope scope(*this);
  // A folder item of the directory that is not loaded: only the named file
  // is catalogued there (when it has no row yet).
  BuiltFolder built;
  CString strDirArg = strDir;
  QDDB_CreateFolder(strDirArg, built.pFolder, FALSE, FALSE);
  if (built.pFolder == NULL) return;
  CItemFile* pFile = built.pFolder->GetItemFile(strName, TRUE);
  if (pFile == NULL) return;

  COrderChange change(*this, m_pCategoryInfo);
  const long lFileID = CategoryFileID(m_pDBManager, pFile);
  if (lFileID <= 0) return;
  // The folder's views stay on the whole category, so every member keeps
  // finding its rows; read again, they show the membership as it is now.
  ReopenViews();
  if (FindPlacedMembership(lFileID)) {
    // A member already: filing it again would stack it onto itself.
    change.Commit();
    return;
  }
  m_pDBManager->m_pCategoryInfo->AddFileToCategory(lFileID, m_lCategoryID);
  ReopenViews();
  if (!FindPlacedMembership(lFileID) || !m_pFileInfo->FindFileID(lFileID)) return;
  const CString strMemberDir = m_pDBManager->GetFolderPath(m_pFileInfo->folder_id);
  CItemFileCategory* pMember = new CItemFileCategory(this, m_pCategoryInfo, m_pFileInfo, strMemberDir, m_pUpdateWnd);
  change.Created(pMember);
  // At the end of the order as the folder shows it, never onto an entry.
  long lPlace = pMember->GetCurrentIndex();
  if (lPlace <= GetHighestPlace()) lPlace = GetHighestPlace() + 1;
  pMember->SetCurrentIndex(lPlace, TRUE);
  InsertItem(pMember);
  change.Commit();
}
