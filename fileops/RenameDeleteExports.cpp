// The rename and delete exports of the library: after the host renamed or
// deleted a folder or a file on disk, QDDB_RenamePath and QDDB_DeletePath
// make the catalogue rows follow, QDDB_DeleteFileData takes a file's entry
// out of its folder, QDDB_ClearFileData deletes its side files and property
// rows, and QDDB_GetAnnoWavFilePath names its side files.
//
// Host's thread only. Database errors inside the table operations are
// reported and swallowed there; those of a folder's edits reach the host
// after the folder built for the call was released.
#include "catalogue/QDDB.h"

#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "fileops/FileOpsSupport.h"
#include "fileops/MailInbox.h"
#include "foundation/ADOException.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Files.h"

using namespace qd::fileops;

namespace {

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

// Deletes the page annotations "<id>-N.ano" of a file in the catalogue's
// ANNODB directory: the file is gone, so its pages can no longer be counted
// and every such name is taken.
void DeletePageAnnotations(CDBManager* pManager, long lFileID) {
  const CString strDir = _GetPathName(pManager->m_strDBFile) + "\\Work\\ANNODB";
  CString strPrefix;
  strPrefix.Format("%d-", (int)lFileID);
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strDir + "\\" + strPrefix + "*.ano", &fd);
  if (hFind == INVALID_HANDLE_VALUE) return;
  std::vector<CString> names;
  do {
    const CString strName(fd.cFileName);
    // <id>-<digits>.ano and nothing else: 12-3.ano is a page of file 12,
    // 12-3x.ano or 123-4.ano is not.
    const CString strPage = strName.Mid(strPrefix.GetLength(), strName.GetLength() - strPrefix.GetLength() - 4);
    bool bDigits = !strPage.IsEmpty();
    for (int i = 0; bDigits && i < strPage.GetLength(); ++i) bDigits = strPage[i] >= '0' && strPage[i] <= '9';
    if (bDigits && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(strName);
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
  for (const CString& strName : names) DeleteFile(strDir + "\\" + strName);
}

// The folder rows of the tree at strOld renamed in every catalogue that may
// hold some of them (the new path's own first). FALSE, nothing changed, when
// the new path's catalogue refuses or does not hold the rows another
// catalogue holds (a folder renamed into or out of a shared folder: its
// rows would stay where the new path is never looked up).
BOOL RenameFolderTree(CDBManager* pManager, const CString& strOld, const CString& strNew) {
  std::vector<CDBManager*> managers = CataloguesOfTree(strNew);
  if (managers.empty() || managers.front() != pManager) managers.insert(managers.begin(), pManager);
  // Asked only when the new path has a catalogue of its own: the default
  // catalogue is where the rows would be otherwise.
  CDBManager* pDefault = GetDefaultDBManager();
  if (pDefault != NULL && pDefault != pManager && !pManager->IsFolderCatalogued(strOld) &&
      pDefault->IsFolderCatalogued(strOld))
    return FALSE;
  if (!pManager->RenameFolderPaths(strOld, strNew)) return FALSE;
  // The other catalogues hold the rows of folders beneath (those of a shared
  // root's sub-folders, each shared folder's own): their failures are
  // reported by the table operation and logged here, the root's rename
  // stands.
  for (size_t i = 1; i < managers.size(); ++i) {
    if (managers[i]->RenameFolderPaths(strOld, strNew)) continue;
    CString strLine;
    strLine.Format("the rows beneath %s in %s were not renamed : QDDB::QDDB_RenamePath()", (LPCTSTR)strOld,
                   (LPCTSTR)managers[i]->m_strDBFile);
    Log(strLine);
  }
  return TRUE;
}

}  // namespace

extern "C" QDDB_API BOOL QDDB_RenamePath(CString& strOldPath, CString& strNewPath) {
  if (strOldPath.IsEmpty() || strNewPath.IsEmpty()) return FALSE;
  const CString strOld = ResolvePath(strOldPath);
  const CString strNew = ResolvePath(strNewPath);
  // A root has no parent to be renamed in; a folder cannot become its own
  // sub-folder, nor its parent.
  if (IsRootPath(strOld) || IsRootPath(strNew)) return FALSE;
  if (!qd::EqualFolded(strOld.view(), strNew.view()) &&
      (IsSameOrBeneath(strNew, strOld) || IsSameOrBeneath(strOld, strNew)))
    return FALSE;
  CDBManager* pManager = GetDBManagerByPath(strNew, FALSE);
  if (pManager == NULL) return FALSE;
  // The old path decides, and no directory is asked: the host has renamed it.
  if (IsBelowCategoryRoot(strOld)) return pManager->RenameCategoryPaths(strOld, strNew);
  if (!RenameFolderTree(pManager, strOld, strNew)) return FALSE;
  MoveMailInboxes(strOld, strNew);
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_DeletePath(CString& strFolderPath) {
  if (strFolderPath.IsEmpty()) return FALSE;
  const CString strPath = ResolvePath(strFolderPath);
  if (strPath.IsEmpty()) return FALSE;
  CDBManager* pManager = GetDBManagerByPath(strPath, FALSE);
  if (pManager == NULL) return FALSE;
  if (IsBelowCategoryRoot(strPath)) return pManager->MarkCategoryDeleted(strPath);
  return pManager->MarkFolderDeleted(strPath);
}

extern "C" QDDB_API void QDDB_DeleteFileData(CString& strFilePath) {
  CString strDir, strName;
  if (!SplitFilePath(strFilePath, strDir, strName)) return;
  if (g_pCurDBManager == NULL) return;
  // A file still on disk may get its row as the folder is built (the
  // Part's lookup); one that is gone and has no row makes nothing.
  const BOOL bOnDisk = _IsFileExist(strFilePath, 0);
  CFolderOfFile folder(g_pCurDBManager, strDir, bOnDisk);
  if (folder.Get() == NULL) return;
  CItemFile* pItem = folder.Get()->GetItemFile(strName, TRUE);
  if (pItem == NULL) return;
  CPtrList items(10);
  items.AddTail(pItem);
  folder.Get()->DeleteItem(&items);
}

extern "C" QDDB_API void QDDB_ClearFileData(CString& strFilePath) {
  CString strDir, strName;
  if (!SplitFilePath(strFilePath, strDir, strName)) return;
  CDBManager* pManager = GetDBManagerByPath(strDir, FALSE);
  if (pManager == NULL) return;
  // The file's id is asked of a catalogued folder only: the lookup would
  // otherwise add the folder's row. A read-only catalogue keeps everything.
  if (pManager->IsUsable() && !pManager->m_bReadOnly && pManager->IsFolderCatalogued(strDir)) {
    const long lFileID = pManager->GetFileIDByPath(strDir + "\\" + strName);
    if (lFileID > 0 && pManager->ClearFileSideData(strDir + "\\" + strName))
      DeletePageAnnotations(pManager, lFileID);
  }
  if (pManager != g_pCurDBManager) RemoveDBManager(pManager);
}

extern "C" QDDB_API BOOL QDDB_GetAnnoWavFilePath(CString& strFilePath, CString& strAnnotation, CString& strOcr,
                                                 CString& strWave) {
  Log("Begin: QDDB::QDDB_GetAnnoWavFilePath()");
  CString strPathName = _GetPathName(strFilePath);
  DelLastBackslash(strPathName);
  CString strLine;
  strLine.Format("strPathName=%s : QDDB::QDDB_GetAnnoWavFilePath()", (LPCTSTR)strPathName);
  Log(strLine);
  CDBManager* pManager = strPathName.IsEmpty() ? NULL : GetDBManagerByPath(strPathName, FALSE);
  if (pManager == NULL) {
    Log("End: QDDB::QDDB_GetAnnoWavFilePath()\r\n");
    return FALSE;
  }
  Log("pDBManager: QDDB::QDDB_GetAnnoWavFilePath()");
  CString strDir, strName;
  if (SplitFilePath(strFilePath, strDir, strName)) {
    try {
      // As for QDDB_DeleteFileData: a file neither on disk nor catalogued
      // makes no row.
      CFolderOfFile folder(pManager, strDir, _IsFileExist(strFilePath, 0));
      if (folder.Get() != NULL) {
        Log("pItemFolder: QDDB::QDDB_GetAnnoWavFilePath()");
        if (CItemFile* pItem = folder.Get()->GetItemFile(strName, TRUE)) {
          strAnnotation = pItem->GetAnnotation();
          strOcr = pItem->GetOcr();
          strWave = pItem->GetWave();
          strLine.Format("strAno=%s. strDat=%s. strWav=%s. : QDDB::QDDB_GetAnnoWavFilePath()",
                         (LPCTSTR)strAnnotation, (LPCTSTR)strOcr, (LPCTSTR)strWave);
          Log(strLine);
        }
        if (folder.IsBuilt()) Log("bNeedFree : QDDB::QDDB_GetAnnoWavFilePath()");
      }
    } catch (CADOException* e) {
      // A read-only catalogue takes no row of a file it does not know yet:
      // its side files are not named, and the host's outputs stay.
      if (!pManager->m_bReadOnly || e->GetErrorCode() != CADOException::kReadOnly) throw;
      e->Delete();
    }
  }
  Log("End: QDDB::QDDB_GetAnnoWavFilePath()\r\n");
  return TRUE;
}
