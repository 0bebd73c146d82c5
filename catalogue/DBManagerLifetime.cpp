// The lifetime of folder items and of the managers they are built on (see
// DBManager.h): a manager let go by the registry waits for the caller-owned
// folders built on it, and a folder is deleted only after every thumbnail
// worker has let go of it and no manager keeps it as its current folder.
//
// Host's thread only. The thumbnail workers meet these operations through
// Stop (which waits for the running pass to end) and SetFolder.
#include "catalogue/DBManager.h"

#include "catalogue/DBManagerRegistry.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFolder.h"
#include "thumbnails/ThumManager.h"

namespace {

// Managers let go by the registry that wait for their caller-owned folders
// (CDBManager*, owned).
CPtrList s_listReleased(10);

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

// Every manager that still exists: the registered ones and the released
// ones that wait for their folders.
template <class Fn>
void ForEachManager(Fn fn) {
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    fn(static_cast<CDBManager*>(pValue));
  }
  for (POSITION p = s_listReleased.GetHeadPosition(); p != NULL;)
    fn(static_cast<CDBManager*>(s_listReleased.GetNext(p)));
}

// A worker that works on pFolder is stopped and let go of it, so that no
// later pass (a Start, a new thumbnail size) reaches the folder once it is
// deleted. The workers are the process-wide one and each manager's category
// worker.
void LetGoOfWorker(CThumManager* pThum, CItemFolder* pFolder) {
  if (pThum == NULL || pThum->m_pItemFolder != pFolder) return;
  pThum->Stop();
  pThum->SetFolder(NULL);
}

void TakeFromWorkers(CItemFolder* pFolder) {
  LetGoOfWorker(g_pThumManager, pFolder);
  ForEachManager([pFolder](CDBManager* pManager) { LetGoOfWorker(pManager->m_pCategoryThumManager, pFolder); });
}

// Every thumbnail worker that exists: the process-wide one and each
// manager's category worker.
template <class Fn>
void ForEachWorker(Fn fn) {
  if (g_pThumManager != NULL) fn(g_pThumManager);
  ForEachManager([&fn](CDBManager* pManager) {
    if (pManager->m_pCategoryThumManager != NULL) fn(pManager->m_pCategoryThumManager);
  });
}

CADODataBase* ConnectionOf(CItemFolder* pFolder) {
  CDBManager* pManager = pFolder != NULL ? pFolder->GetDBManager() : NULL;
  return pManager != NULL ? pManager->m_pDB : NULL;
}

}  // namespace

// ---- Workers around a change ---------------------------------------------------------

namespace {

// Stops every worker that holds pFolder (none for NULL), and every worker in
// a pass over a folder of connection pDB (none for NULL).
void StopWorkers(CItemFolder* pFolder, CADODataBase* pDB, CPtrList& stopped) {
  ForEachWorker([&](CThumManager* pThum) {
    if (pThum->m_pItemFolder == NULL || stopped.Find(pThum) != NULL) return;
    const BOOL bHolds = pFolder != NULL && pThum->m_pItemFolder == pFolder;
    // An idle worker writes nothing, and only this thread could start it.
    const BOOL bSharesConnection = pDB != NULL && ConnectionOf(pThum->m_pItemFolder) == pDB && !pThum->IsIdle();
    if (!bHolds && !bSharesConnection) return;
    pThum->StopKeepingNotices();
    stopped.AddTail(pThum);
  });
}

}  // namespace

void CDBManager::StopWorkersFor(CItemFolder* pFolder, CPtrList& stopped) {
  if (pFolder == NULL) return;
  StopWorkers(pFolder, ConnectionOf(pFolder), stopped);
}

void CDBManager::StopWorkersOn(CADODataBase* pDB, CPtrList& stopped) {
  if (pDB == NULL) return;
  StopWorkers(NULL, pDB, stopped);
}

void CDBManager::RestartWorkers(const CPtrList& stopped) {
  for (POSITION pos = stopped.GetHeadPosition(); pos != NULL;) {
    CThumManager* pWanted = static_cast<CThumManager*>(stopped.GetNext(pos));
    // A worker that went with its manager meanwhile is not touched.
    ForEachWorker([pWanted](CThumManager* pThum) {
      if (pThum == pWanted) pThum->Start();
    });
  }
}

// ---- Lifetime ---------------------------------------------------------------------

void CDBManager::DeleteFolderItem(CItemFolder* pFolder) {
  if (pFolder == NULL) return;
  CDBManager* pOwner = pFolder->GetDBManager();
  TakeFromWorkers(pFolder);
  // An empty folder has no manager, yet one may keep it as its current folder.
  ForEachManager([pFolder](CDBManager* pManager) {
    if (pManager->m_pCurFolder == pFolder) pManager->m_pCurFolder = NULL;
  });
  // The folder's destructor still uses its manager's connection and
  // recordsets; the manager may go only afterwards.
  delete pFolder;
  if (pOwner == NULL) return;
  POSITION pos = pOwner->m_listLiveFolders.Find(pFolder);
  if (pos == NULL) return;
  pOwner->m_listLiveFolders.RemoveAt(pos);
  if (pOwner->m_bReleased && pOwner->m_listLiveFolders.IsEmpty()) {
    POSITION posReleased = s_listReleased.Find(pOwner);
    if (posReleased != NULL) s_listReleased.RemoveAt(posReleased);
    Log("Last folder of a released manager deleted : CDBManager::DeleteFolderItem()");
    delete pOwner;
  }
}

void CDBManager::Release(CDBManager* pManager) {
  if (pManager == NULL) return;
  // The exports that act through the current manager must not reach one that
  // the registry has let go.
  if (g_pCurDBManager == pManager) g_pCurDBManager = NULL;
  if (pManager->m_listLiveFolders.IsEmpty()) {
    delete pManager;
    return;
  }
  Log("Caller-owned folders alive, deletion deferred : CDBManager::Release()");
  pManager->m_bReleased = TRUE;
  if (s_listReleased.Find(pManager) == NULL) s_listReleased.AddTail(pManager);
}

void CDBManager::ReleaseKeepingFolders(CDBManager* pManager) {
  if (pManager == NULL) return;
  if (pManager->m_pCurFolder != NULL) {
    pManager->AttachFolder(pManager->m_pCurFolder);
    pManager->m_pCurFolder = NULL;
  }
  Release(pManager);
}

void CDBManager::AttachFolder(CItemFolder* pFolder) {
  if (pFolder != NULL && m_listLiveFolders.Find(pFolder) == NULL) m_listLiveFolders.AddTail(pFolder);
}

void CDBManager::FreeCurFolder() {
  CItemFolder* pFolder = m_pCurFolder;
  m_pCurFolder = NULL;
  if (pFolder == NULL) return;
  // The current folder is only ever given to the process-wide worker; the
  // registry is not walked here, as this also runs while managers end.
  LetGoOfWorker(g_pThumManager, pFolder);
  LetGoOfWorker(m_pCategoryThumManager, pFolder);
  delete pFolder;
}
