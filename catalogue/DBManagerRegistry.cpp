// The registry of catalogue managers (see DBManagerRegistry.h): the map, the
// process-wide pointers and the five registry operations.
#include "catalogue/DBManagerRegistry.h"

#include "catalogue/DBManager.h"
#include "platform/qdcommon/QDCommon.h"

// Constructed when the library is loaded and destroyed when it is unloaded,
// as a namespace-scope object of the library; block size 10 as the system
// sizes it. Destroying the map does not delete the managers it still holds:
// QDDB_UnInItDB is where they are closed.
CMapStringToPtr g_mapDBManager(10);
CThumManager* g_pThumManager = NULL;
CDBManager* g_pCurDBManager = NULL;

namespace {

CString GetDataDirectory() {
  CString strDir;
  if (!GetQDFilePath(0, strDir)) strDir.Empty();
  return strDir;
}

}  // namespace

CDBManager* GetDBManagerByPath(const CString& strPath, BOOL bIsDBPath) {
  CString strKey;
  if (strPath.IsEmpty())
    strKey = GetDataDirectory();
  else if (bIsDBPath)
    strKey = strPath;
  else
    strKey = _GetDBPath(strPath);
  // Without a directory the file would be "\QD70.mdb", a catalogue nobody
  // asked for.
  if (strKey.IsEmpty()) return NULL;

  void* pValue = NULL;
  if (g_mapDBManager.Lookup(strKey, pValue)) return static_cast<CDBManager*>(pValue);

  CString strFile;
  strFile.Format("%s\\QD70.mdb", (LPCTSTR)strKey);
  CDBManager* pManager = new CDBManager(strFile, NULL);
  g_mapDBManager.SetAt(strKey, pManager);
  return pManager;
}

CDBManager* GetDefaultDBManager() { return GetDBManagerByPath(CString(), FALSE); }

void RemoveDBManager(CDBManager* pManager) {
  if (pManager == NULL) return;
  const CString strDataDir = GetDataDirectory();
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    if (!strDataDir.IsEmpty() && strKey.CompareNoCase(strDataDir) == 0) continue;
    if (pValue == pManager) {
      g_mapDBManager.RemoveKey(strKey);
      // Deleted now, or once the caller-owned folders built on it are gone.
      CDBManager::Release(pManager);
      return;
    }
  }
}

void RemoveAllDBManagers() {
  // Unregistered first: a manager's end may walk the registry, which must
  // not hold managers already deleted.
  CPtrList listManagers;
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    listManagers.AddTail(pValue);
  }
  g_mapDBManager.RemoveAll();
  for (POSITION p = listManagers.GetHeadPosition(); p != NULL;)
    CDBManager::Release(static_cast<CDBManager*>(listManagers.GetNext(p)));
}

CDBManager* OpenCatalogueManager(const CString& strDBDir) {
  if (strDBDir.IsEmpty()) return NULL;
  CString strDir = strDBDir;
  DelLastBackslash(strDir);
  CString strFile;
  strFile.Format("%s\\QD70.mdb", (LPCTSTR)strDir);
  if (!_IsFileExist(strFile, 0)) return NULL;
  return new CDBManager(strFile, NULL);
}

int LetGoOfCatalogue(const CString& strDBDirIn) {
  CString strDBDir = strDBDirIn;
  DelLastBackslash(strDBDir);
  if (strDBDir.IsEmpty()) return 0;
  const CString strDataDir = GetDataDirectory();
  if (!strDataDir.IsEmpty() && strDBDir.CompareNoCase(strDataDir) == 0) return 0;
  CStringList listKeys;
  CPtrList listManagers;
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    CString strBare = strKey;
    DelLastBackslash(strBare);
    if (strBare.CompareNoCase(strDBDir) != 0) continue;
    listKeys.AddTail(strKey);
    if (listManagers.Find(pValue) == NULL) listManagers.AddTail(pValue);
  }
  for (POSITION p = listKeys.GetHeadPosition(); p != NULL;) g_mapDBManager.RemoveKey(listKeys.GetNext(p));
  for (POSITION p = listManagers.GetHeadPosition(); p != NULL;)
    CDBManager::ReleaseKeepingFolders(static_cast<CDBManager*>(listManagers.GetNext(p)));
  return (int)listManagers.GetCount();
}
