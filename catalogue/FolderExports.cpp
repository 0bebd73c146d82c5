// The folder exports of the library: QDDB_GetFolderInfo,
// QDDB_GetCategoryFolderInfo, QDDB_CreateFolder, QDDB_FreeFolder,
// QDDB_GetFolderID and QDDB_GetLocalFolderID. Each resolves a path to its
// catalogue manager (the registry) and leaves the work to the manager's
// folder operations (DBManagerFolders.cpp).
//
// Host's thread only.
#include "catalogue/QDDB.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFolder.h"
#include "thumbnails/ThumManager.h"

namespace {

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

}  // namespace

extern "C" QDDB_API BOOL QDDB_GetFolderInfo(CString& strPath, CItemFolder*& pItemFolder, CWnd* pWnd,
                                            BOOL bDefaultDB) {
  // The thumbnail pass stops before anything else, because the folder it may be reading can be
  // freed below. This happens even when the empty path is then refused.
  if (g_pThumManager != NULL) g_pThumManager->Stop();
  if (strPath.IsEmpty()) return FALSE;

  CDBManager* pOldManager = NULL;
  if (pItemFolder != NULL && pItemFolder->GetDBManager() != NULL) {
    pOldManager = pItemFolder->GetDBManager();
    CItemFolder* pHeld = pItemFolder;
    pItemFolder = NULL;
    // Compared before FreeCurFolder, which gives up the manager's current folder. If the held
    // folder is that one, deleting it again below would free it twice.
    const BOOL bHeldIsCurrent = pOldManager->m_pCurFolder == pHeld;
    pOldManager->FreeCurFolder();
    // A variable holding a folder the caller owned hands it over too: nobody
    // else points at it any more.
    if (!bHeldIsCurrent) CDBManager::DeleteFolderItem(pHeld);
  }

  CDBManager* pManager = NULL;
  if (bDefaultDB) {
    RemoveDBManager(pOldManager);
    // Cleared so that the released manager is not removed a second time below.
    pOldManager = NULL;
    pManager = GetDefaultDBManager();
  } else {
    pManager = GetDBManagerByPath(strPath, FALSE);
  }

  if (pManager != NULL) {
    // Moving between two folders of one catalogue keeps its manager open. Going from C:\SharedA to
    // C:\SharedB, each with its own catalogue, lets the first one go.
    if (pManager != pOldManager) RemoveDBManager(pOldManager);
    pManager->SetNotifyWnd(pWnd);
    pManager->GetFolder(strPath, pItemFolder);
  }
  // TRUE even when no manager was found, so callers must check pItemFolder as well.
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_GetCategoryFolderInfo(CString& strPath, CItemFolder*& pItemFolder, CWnd* pWnd) {
  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == NULL) return FALSE;
  return pManager->GetCategoryFolder(strPath, pItemFolder, pWnd);
}

extern "C" QDDB_API BOOL QDDB_CreateFolder(CString& strPath, CItemFolder*& pItemFolder, BOOL bCreate,
                                           BOOL bUpdate) {
  Log("Begin: QDDB::QDDB_CreateFolder()");
  if (strPath.IsEmpty()) {
    Log("strPath.IsEmpty() : QDDB::QDDB_CreateFolder()");
    return FALSE;
  }
  CDBManager* pManager = GetDBManagerByPath(strPath, FALSE);
  if (pManager == NULL) {
    Log("End: QDDB::QDDB_CreateFolder()\r\n");
    return FALSE;
  }
  Log("pDBManager : QDDB::QDDB_CreateFolder()");
  // The result is not passed on. A missing directory, or an uncatalogued one with bCreate FALSE,
  // still returns TRUE but leaves pItemFolder NULL.
  pManager->GetFolderInfoEx(strPath, pItemFolder, bCreate, bUpdate, 0, FALSE);
  Log("End: QDDB::QDDB_CreateFolder()\r\n");
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_FreeFolder(CItemFolder*& pItemFolder) {
  if (pItemFolder == NULL) return FALSE;
  CItemFolder* pFolder = pItemFolder;
  // The caller's variable is cleared first, so a second call with it returns FALSE instead of
  // deleting again.
  pItemFolder = NULL;
  CDBManager::DeleteFolderItem(pFolder);
  return TRUE;
}

extern "C" QDDB_API long QDDB_GetFolderID(CString& strPath) {
  if (strPath.IsEmpty()) return 0;
  CDBManager* pManager = GetDBManagerByPath(strPath, FALSE);
  if (pManager == NULL) return 0;
  short nSortType = 0;
  // TRUE adds a row for a folder not yet catalogued. A missing directory gives -1, unlike the 0
  // for an empty path.
  return pManager->GetFolderID(strPath, nSortType, TRUE);
}

extern "C" QDDB_API long QDDB_GetLocalFolderID(CString& strPath) {
  CString strFolder = strPath;
  // Stripped before the empty check, so a lone backslash also gives -1 and adds no row.
  DelLastBackslash(strFolder);
  if (strFolder.IsEmpty()) return -1;
  // The default catalogue is used even for a folder with its own, so C:\SharedA can have a
  // separate id in each.
  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == NULL) return -1;
  return pManager->GetLocalFolderID(strFolder);
}
