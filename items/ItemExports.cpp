// The exports that stack, move, mark and categorise files by path:
// QDDB_SetItemToFirstPos, QDDB_AddFileToStackFolder, QDDB_GetStackTopFile
// (stacks and the order), QDDB_SetFileCheckState,
// QDDB_SetFileCheckStateForFolder, QDDB_GetAllCheckStateForFolder (check
// marks), QDDB_SetCategoryType and QDDB_RemoveCategoryType (categories).
// Each works on the folder the host shows when it is the one named, else on
// one built for the call (CExportFolder), finds the items by name and calls
// their operations.
//
// A page of a stack stands for its stack only where the order changes
// (moving, stacking); for check marks and categories a page is itself.
// Paths that are not sound (ExportFolder.h) are passed over like files that
// cannot be found. A CADOException of a write (code 1: the catalogue is
// read-only) is not caught here: it reaches the caller, with nothing
// changed.
//
// Host's thread only.
#include <climits>
#include <utility>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADOTransaction.h"
#include "items/CategoryMembership.h"
#include "items/ExportFolder.h"
#include "items/FolderEdit.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"

using qd::exportpath::FolderPathOf;
using qd::exportpath::SameFolder;
using qd::exportpath::SplitFilePath;

namespace {

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

void LogWith(LPCTSTR pszFormat, const CString& strValue) {
  CString strLine;
  strLine.Format(pszFormat, (LPCTSTR)strValue);
  Log(strLine);
}

// The page on top of a stack: the page of its top index; a stack whose top
// index names no page has its first page (the lowest stack index) on top.
// NULL for a stack without pages.
CItemFile* TopPageOf(CItemFile* pStack) {
  if (CItemFile* pTop = pStack->GetStackFile((int)pStack->GetStackIndex())) return pTop;
  CItemFile* pFirst = NULL;
  POSITION pos = pStack->GetStackHeadPositon();
  while (pos != NULL) {
    CItemFile* pPage = pStack->GetStackNext(pos);
    if (pPage != NULL && (pFirst == NULL || pPage->GetStackIndex() < pFirst->GetStackIndex())) pFirst = pPage;
  }
  return pFirst;
}

// The files of an entry: a stack's pages, or the entry itself.
std::vector<CItemFile*> FilesOf(CItemFile* pEntry) {
  std::vector<CItemFile*> files;
  if (pEntry->GetDataType() != 1) {
    files.push_back(pEntry);
    return files;
  }
  POSITION pos = pEntry->GetStackHeadPositon();
  while (pos != NULL)
    if (CItemFile* pPage = pEntry->GetStackNext(pos)) files.push_back(pPage);
  return files;
}

// Every file of the folder, each page of a stack as a file of its own.
std::vector<CItemFile*> EveryFileOf(CItemFolder& folder) {
  std::vector<CItemFile*> files;
  for (const auto& entry : CFolderEntries::Of(folder))
    for (CItemFile* pFile : FilesOf(entry.second)) files.push_back(pFile);
  return files;
}

// Gives each file the check mark nState, item and row, as one change of the
// folder's catalogue: a read-only catalogue throws code 1 before any mark
// changes; an engine error rolls every row back and passes out with every
// item's mark as it was.
void SetMarks(CExportFolder& folder, const std::vector<CItemFile*>& files, int nState) {
  if (files.empty()) return;
  CADORecordsetFileInfo* pRs = CFolderEntries::FileInfoOf(*folder.Get());
  if (pRs == NULL) return;
  if (pRs->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
  // Row by row through each item's setter, each write finding and
  // re-reading its row, is too slow for a folder of thousands: the rows are
  // written as one batch, then the items take the mark. No pass may write
  // on the connection meanwhile, or its writes would join the batch.
  folder.HoldStill();
  std::vector<long> ids;
  ids.reserve(files.size());
  for (CItemFile* pFile : files)
    if (pFile->GetFileID() > 0) ids.push_back(pFile->GetFileID());
  pRs->SetUncheckedForFiles(ids, (short)nState);
  for (CItemFile* pFile : files)
    if (pFile->GetFileID() > 0) pFile->SetCheckState(nState, FALSE);
}

// The category exports' work: every found file of the list joins (bAdd) or
// leaves category strCategoryPath, in the categories' catalogue. FALSE when
// the path is not a category folder or the category has no id there.
BOOL ChangeMemberships(const CString& strCategoryPath, CStringList& listFiles, bool bAdd) {
  CString strCategory;
  if (!FolderPathOf(strCategoryPath, strCategory) || !_IsCategoryFolder(strCategory)) return FALSE;
  // The id and the memberships come from one catalogue, the one the
  // category folder reads.
  CDBManager* pCategories = CategoryCatalogue();
  if (pCategories == NULL) return FALSE;
  short nSortType = 0;
  const long lCategoryID = pCategories->GetFolderID(strCategory, nSortType, TRUE);
  if (lCategoryID <= 0) return FALSE;

  CExportFolder folder;
  CString strFolderDir;           // the directory of the previous file
  bool bAnyDir = false;           // a previous file had one
  std::vector<CItemFile*> files;  // found in the folder held now
  auto write = [&]() {
    if (files.empty()) return;
    CADORecordsetCategoryInfo* pMembers = pCategories->m_pCategoryInfo;
    if (pMembers->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
    // The rows the files get in the categories' catalogue and their
    // memberships are one change of it; no pass writes on it meanwhile.
    CConnectionEditScope pause(pCategories->m_pDB);
    CADOTransaction trans(*pMembers);
    trans.Begin();
    std::vector<long> ids;
    for (CItemFile* pFile : files) {
      const long lFileID = CategoryFileID(pCategories, pFile, bAdd ? TRUE : FALSE);
      if (lFileID > 0) ids.push_back(lFileID);
    }
    if (bAdd)
      pMembers->AddFilesToCategory(ids, lCategoryID);
    else
      pMembers->RemoveFilesFromCategory(ids, lCategoryID);
    trans.Commit();
    files.clear();
  };
  POSITION pos = listFiles.GetHeadPosition();
  while (pos != NULL) {
    const CString strFile = listFiles.GetNext(pos);
    CString strDir, strName;
    if (!SplitFilePath(strFile, strDir, strName)) continue;
    // Consecutive files of one directory share its folder item.
    if (!bAnyDir || !SameFolder(strDir, strFolderDir)) {
      write();
      folder.Close();
      strFolderDir = strDir;
      bAnyDir = true;
      // A file is never catalogued into a category folder.
      if (!_IsCategoryFolder(strDir)) folder.Open(strDir);
    }
    if (CItemFile* pFile = folder.FindFile(strName)) files.push_back(pFile);
  }
  write();
  return TRUE;
}

}  // namespace

// ---- Stacks and the order ------------------------------------------------------------

extern "C" QDDB_API BOOL QDDB_SetItemToFirstPos(CString& strFilePath) {
  Log("Begin: QDDB::QDDB_SetItemToFirstPos()");
  if (strFilePath.IsEmpty()) {
    Log("strFilePath.IsEmpty() : QDDB::QDDB_SetItemToFirstPos()");
    return FALSE;
  }
  CString strDir, strName;
  if (!SplitFilePath(strFilePath, strDir, strName)) {
    Log("!IsSoundPath(strFilePath) : QDDB::QDDB_SetItemToFirstPos()");
    Log("End: QDDB::QDDB_SetItemToFirstPos()\r\n");
    return FALSE;
  }
  BOOL bResult = FALSE;
  CExportFolder folder;
  if (folder.Open(strDir)) {
    Log("pItemFolder : QDDB::QDDB_SetItemToFirstPos()");
    if (CItemFile* pItem = folder.FindFile(strName, TRUE)) {
      Log("pItemFile : QDDB::QDDB_SetItemToFirstPos()");
      bResult = folder.Get()->MoveItemToIndex(pItem, 0, FALSE);
    }
  }
  folder.Close();
  Log("End: QDDB::QDDB_SetItemToFirstPos()\r\n");
  return bResult;
}

extern "C" QDDB_API void QDDB_AddFileToStackFolder(CStringList& listSourceFiles, CString& strTargetFile) {
  Log("Begin: QDDB::QDDB_AddFileToStackFolder()");
  if (!listSourceFiles.GetCount() || strTargetFile.IsEmpty()) {
    Log("!strSrcList.GetCount() || strTargetFile==NULL: QDDB::QDDB_AddFileToStackFolder()");
    return;
  }
  CString strDir, strName;
  if (!SplitFilePath(strTargetFile, strDir, strName)) {
    Log("!IsSoundPath(strTargetFile) : QDDB::QDDB_AddFileToStackFolder()");
    Log("End: QDDB::QDDB_AddFileToStackFolder()\r\n");
    return;
  }
  LogWith("strTargetFile=%s : QDDB::QDDB_AddFileToStackFolder()", strTargetFile);
  CExportFolder folder;
  if (!folder.Borrow(strDir)) {
    Log("!(pManager&&pItemFolder&&strDestPath==pItemFolder->GetFolderPath()): QDDB::QDDB_AddFileToStackFolder()");
    folder.Build(strDir);
  }
  if (folder.Get() != NULL) {
    Log("pItemFolder : QDDB::QDDB_AddFileToStackFolder()");
    CItemFile* pTarget = folder.FindFile(strName);
    CPtrList listItems(10);
    if (pTarget != NULL) listItems.AddTail(pTarget);
    POSITION pos = listSourceFiles.GetHeadPosition();
    while (pos != NULL) {
      const CString strSource = listSourceFiles.GetNext(pos);
      LogWith("strFileName=%s : QDDB::QDDB_AddFileToStackFolder()", strSource);
      // Found by name in the target's folder, wherever the path says the
      // file was: the host copies or moves it there, before or after.
      CString strSourceDir, strSourceName;
      if (!SplitFilePath(strSource, strSourceDir, strSourceName)) continue;
      if (CItemFile* pSource = folder.FindFile(strSourceName)) listItems.AddTail(pSource);
    }
    // Without its target, or without a source, nothing is stacked: the
    // target stays as it is. StackFile takes a page for its stack and each
    // entry once, so a drop onto a stack joins it.
    if (pTarget != NULL && listItems.GetCount() > 1) folder.Get()->StackFile(&listItems);
  }
  if (folder.IsBuilt()) Log("bNeedFree : QDDB::QDDB_AddFileToStackFolder()");
  folder.Close();
  Log("End: QDDB::QDDB_AddFileToStackFolder()\r\n");
}

extern "C" QDDB_API void QDDB_GetStackTopFile(CString& strFilePath, CString& strTopFile, long& lTopStackIndex) {
  CString strDir, strName;
  if (!SplitFilePath(strFilePath, strDir, strName)) return;
  CExportFolder folder;
  if (!folder.Open(strDir)) return;
  CItemFile* pItem = folder.FindFile(strName);
  if (pItem == NULL || pItem->GetDataType() != 2) return;
  long lPlace = -1;
  CItemFile* pStack = CFolderEntries::EntryOf(*folder.Get(), pItem, lPlace);
  if (pStack == NULL || pStack == pItem || pStack->GetDataType() != 1) return;
  CItemFile* pTop = TopPageOf(pStack);
  // A page that is itself on top is no page below the top.
  if (pTop == NULL || pTop == pItem) return;
  strTopFile = pTop->GetFullPathFileName();
  lTopStackIndex = pTop->GetStackIndex();
}

// ---- Check marks --------------------------------------------------------------------

extern "C" QDDB_API void QDDB_SetFileCheckState(CMapStringToOb& mapFolderFiles) {
  POSITION pos = mapFolderFiles.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    mapFolderFiles.GetNextAssoc(pos, strKey, pValue);
    if (pValue == NULL || !pValue->IsKindOf(RUNTIME_CLASS(CStringList))) continue;
    CString strDir;
    if (!FolderPathOf(strKey, strDir)) continue;
    CExportFolder folder;
    if (!folder.Open(strDir)) continue;
    std::vector<CItemFile*> files;
    CStringList& listFiles = *static_cast<CStringList*>(pValue);
    POSITION posFile = listFiles.GetHeadPosition();
    while (posFile != NULL) {
      CString strFileDir, strName;
      if (!SplitFilePath(listFiles.GetNext(posFile), strFileDir, strName)) continue;
      // A file listed under another folder's key is not this folder's file
      // of the same name.
      if (!SameFolder(strFileDir, strDir)) continue;
      CItemFile* pFile = folder.FindFile(strName);
      if (pFile != NULL) files.push_back(pFile);
    }
    SetMarks(folder, files, 1);
  }
}

extern "C" QDDB_API BOOL QDDB_SetFileCheckStateForFolder(CStringList& listFolders, int nState) {
  // file_unchecked holds 16 bits: a larger state could be stored as 0,
  // checked, while the item says unchecked.
  if (nState < SHRT_MIN || nState > SHRT_MAX) return 0;
  POSITION pos = listFolders.GetHeadPosition();
  while (pos != NULL) {
    CString strDir;
    if (!FolderPathOf(listFolders.GetNext(pos), strDir)) continue;
    CExportFolder folder;
    if (!folder.Open(strDir)) continue;
    SetMarks(folder, EveryFileOf(*folder.Get()), nState);
  }
  return 0;
}

extern "C" QDDB_API BOOL QDDB_GetAllCheckStateForFolder(CString& strFolderPath) {
  if (strFolderPath.IsEmpty() || g_pCurDBManager == NULL) return FALSE;
  CString strDir;
  if (!FolderPathOf(strFolderPath, strDir)) return FALSE;
  CExportFolder folder;
  if (!folder.Open(strDir)) return FALSE;
  for (const auto& entry : CFolderEntries::Of(*folder.Get())) {
    CItemFile* pFile = entry.second->GetDataType() == 1 ? TopPageOf(entry.second) : entry.second;
    if (pFile != NULL && pFile->IsFileUnchecked() != 0) return TRUE;
  }
  return FALSE;
}

// ---- Categories ----------------------------------------------------------------------

extern "C" QDDB_API BOOL QDDB_SetCategoryType(CString& strCategoryPath, CStringList& listFiles) {
  return ChangeMemberships(strCategoryPath, listFiles, true);
}

extern "C" QDDB_API BOOL QDDB_RemoveCategoryType(CString& strCategoryPath, CStringList& listFiles) {
  return ChangeMemberships(strCategoryPath, listFiles, false);
}
