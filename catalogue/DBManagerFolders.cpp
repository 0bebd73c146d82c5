// CDBManager's folder building (see DBManager.h): the folder items that the
// host and the rest of the library ask for (GetFolder, GetCategoryFolder,
// GetFolderInfoEx, MakeFolder, GetNextFolder) and their hand-off to the
// thumbnail workers. Ids and lookups are in DBManagerLookups.cpp, the
// lifetime of folders and managers in DBManagerLifetime.cpp.
//
// Host's thread only. The thumbnail workers meet these operations through
// Stop (which waits for the running pass to end) and SetFolder.
#include "catalogue/DBManager.h"

#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFolder.h"
#include "items/ItemFolderCategory.h"
#include "items/ItemFolderDisk.h"
#include "items/ItemFolderFtp.h"
#include "thumbnails/ThumManager.h"

namespace {

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

void LogPath(LPCTSTR pszFormat, const CString& strPath) {
  CString strLine;
  strLine.Format(pszFormat, (LPCTSTR)strPath);
  Log(strLine);
}

CString WithoutLastBackslash(const CString& strPath) {
  CString strCopy = strPath;
  DelLastBackslash(strCopy);
  return strCopy;
}

}  // namespace

// ---- Building folders --------------------------------------------------------------

CItemFolder* CDBManager::NewFolderItem(const CString& strPath, long lID, short nSortType, CWnd* pWnd) {
  if (!IsUsable()) return NULL;
  if (_IsFtpFolderEx(strPath)) return new CItemFolderFtp(this, strPath, lID, nSortType, pWnd);
  if (!_IsDirectory(strPath)) return NULL;
  if (_IsCategoryFolder(strPath)) return new CItemFolderCategory(this, strPath, lID, nSortType, pWnd);
  return new CItemFolderDisk(this, strPath, lID, nSortType, pWnd);
}

void CDBManager::LoadOwnedFolder(CItemFolder*& pFolder, BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly) {
  try {
    pFolder->UpdateFolder(bReload, bCheck, bScan, bRowsOnly);
  } catch (...) {
    // The caller never received the folder: it must not be left behind.
    DeleteFolderItem(pFolder);
    pFolder = NULL;
    throw;
  }
}

BOOL CDBManager::GetFolder(const CString& strPathIn, CItemFolder*& pFolder) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  if (CThumManager* pThum = GetThumManager()) pThum->Stop();
  FreeCurFolder();
  pFolder = NULL;
  // A catalogue that could not be opened says which one and why, where its
  // recordsets would only say that the connection is closed.
  if (IsUsable() && !m_pDB->IsOpen() && !m_strOpenFault.IsEmpty())
    throw new CADOException((int)qd::db::kErrConnectionClosed, "QDDB.Catalogue", m_strOpenFault);

  short nSortType = 0;
  CItemFolder* pNew = NULL;
  if (IsUsable() && (_IsFtpFolderEx(strPath) || _IsDirectory(strPath))) {
    // Built even when no row can be made (a read-only catalogue): id -1.
    const long lID = GetFolderID(strPath, nSortType, TRUE);
    pNew = NewFolderItem(strPath, lID, nSortType, m_pNotifyWnd);
  }
  if (pNew == NULL) {
    m_pCurFolder = new CItemFolder();
    pFolder = m_pCurFolder;
    return FALSE;
  }

  m_pCurFolder = pNew;
  m_pCurFolder->UpdateFolder(1, 1, 1, 0);
  if (CThumManager* pThum = GetThumManager()) pThum->SetFolder(m_pCurFolder);
  pFolder = m_pCurFolder;
  return TRUE;
}

BOOL CDBManager::GetCategoryFolder(const CString& strPathIn, CItemFolder*& pFolder, CWnd* pWnd) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  if (m_pCategoryThumManager == NULL)
    m_pCategoryThumManager = new CThumManager(CString());
  else
    m_pCategoryThumManager->Stop();

  DeleteFolderItem(pFolder);
  pFolder = NULL;

  if (IsUsable() && _IsDirectory(strPath) && _IsCategoryFolder(strPath)) {
    short nSortType = 0;
    const long lID = GetFolderID(strPath, nSortType, TRUE);
    if (lID != -1) pFolder = new CItemFolderCategory(this, strPath, lID, nSortType, pWnd);
  }
  if (pFolder == NULL) return FALSE;

  AttachFolder(pFolder);
  LoadOwnedFolder(pFolder, 1, 1, 1, 0);
  m_pCategoryThumManager->SetFolder(pFolder);
  return TRUE;
}

BOOL CDBManager::GetFolderInfoEx(const CString& strPathIn, CItemFolder*& pFolder, BOOL bCreate, BOOL bUpdate,
                                 int nUpdateArg, BOOL bWrapperDB) {
  Log("Begin: CDBManager::GetFolderInfoEx()");
  LogPath("strPath=%s : CDBManager::GetFolderInfoEx()", strPathIn);
  const CString strPath = WithoutLastBackslash(strPathIn);
  pFolder = NULL;

  if (!_IsDirectory(strPath)) {
    Log("!_IsDirectory(strPath) : CDBManager::GetFolderInfoEx()");
    return FALSE;
  }

  short nSortType = 0;
  if (_IsCategoryFolder(strPath)) {
    Log("_IsCategoryFolder(strPath) : CDBManager::GetFolderInfoEx()");
    const long lCategoryID = GetFolderID(strPath, nSortType, bCreate);
    if (lCategoryID == -1) {
      Log("lCategoryID == -1 : CDBManager::GetFolderInfoEx()");
    } else {
      Log("lCategoryID != -1 : CDBManager::GetFolderInfoEx()");
      if (IsUsable()) pFolder = new CItemFolderCategory(this, strPath, lCategoryID, nSortType, NULL);
    }
  } else {
    Log("Not _IsCategoryFolder(strPath) : CDBManager::GetFolderInfoEx()");
    long lFolderID = -1;
    if (bWrapperDB) {
      // A wrapper catalogue holds exactly one folder, always the first row.
      Log("bWrapperDB : CDBManager::GetFolderInfoEx()");
      lFolderID = 1;
    } else {
      lFolderID = GetFolderID(strPath, nSortType, bCreate);
    }
    if (lFolderID == -1) {
      Log("lFolderID == -1 : CDBManager::GetFolderInfoEx()");
    } else {
      Log("lFolderID != -1 : CDBManager::GetFolderInfoEx()");
      if (IsUsable()) pFolder = new CItemFolderDisk(this, strPath, lFolderID, nSortType, NULL);
    }
  }

  if (pFolder != NULL) AttachFolder(pFolder);
  if (bUpdate && pFolder != NULL) {
    Log("bUpdate && pItemFolder : CDBManager::GetFolderInfoEx()");
    LoadOwnedFolder(pFolder, 1, 0, bCreate, nUpdateArg);
  }
  Log("End: CDBManager::GetFolderInfoEx()\r\n");
  return TRUE;
}

BOOL CDBManager::MakeFolder(const CString& strPathIn, CItemFolder*& pFolder) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  pFolder = NULL;
  if (!IsUsable() || !_IsDirectory(strPath)) return FALSE;
  short nSortType = 0;
  // Built with the id as it comes, -1 on a read-only catalogue (whose
  // recordsets refuse every write the folder would make), as for the host.
  const long lID = GetFolderID(strPath, nSortType, TRUE);
  if (_IsCategoryFolder(strPath))
    pFolder = new CItemFolderCategory(this, strPath, lID, nSortType, NULL);
  else
    pFolder = new CItemFolderDisk(this, strPath, lID, nSortType, NULL);
  AttachFolder(pFolder);
  return TRUE;
}

BOOL CDBManager::GetNextFolder(CString& strPath, CItemFolder*& pFolder, long lFolderID) {
  FreeCurFolder();
  pFolder = NULL;
  strPath.Empty();
  if (!IsUsable() || lFolderID < 1) return FALSE;
  if (!m_pFolderInfo->GetLiveFolderPath(lFolderID, strPath) || strPath.IsEmpty()) {
    strPath.Empty();
    return FALSE;
  }
  short nSortType = 0;
  m_pFolderInfo->FindOrAddFolder(strPath, nSortType, FALSE);
  m_pCurFolder = new CItemFolderDisk(this, strPath, lFolderID, nSortType, NULL);
  pFolder = m_pCurFolder;
  return TRUE;
}

void CDBManager::SetNotifyWnd(CWnd* pWnd) {
  m_pNotifyWnd = pWnd;
  g_pCurDBManager = this;
}

