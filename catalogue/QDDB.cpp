// The library's start and stop exports: QDDB_InItDB and QDDB_UnInItDB.
#include "catalogue/QDDB.h"

#include "catalogue/DBManagerRegistry.h"
#include "foundation/db/SafeCopy.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumManager.h"

namespace {

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

BOOL FileExists(const CString& strPath) { return GetFileAttributes(strPath) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

extern "C" QDDB_API BOOL QDDB_InItDB() {
  Log("Begin: QDDB_InItDB()");
  if (g_pThumManager == NULL) {
    Log("g_pThumManager == NULL: QDDB_InItDB()");
    g_pThumManager = new CThumManager(CString());
  }
  Log("End: QDDB_InItDB()\r\n");
  return TRUE;
}

extern "C" QDDB_API void QDDB_UnInItDB() {
  CString strDataDir;
  GetQDFilePath(0, strDataDir);
  const CString strDB = strDataDir + "\\QD70.mdb";
  const CString strDBBak = strDataDir + "\\QD70.bak";
  const CString strThumb = strDataDir + "\\Thumbnail.mdb";
  const CString strThumbBak = strDataDir + "\\Thumbnail.bak";
  const CString strDBBakMdb = strDataDir + "\\QD70_bak.mdb";

  // No pass may be writing the thumbnail cache while it is copied.
  if (g_pThumManager != NULL) g_pThumManager->Stop();

  // Each safety copy is a consistent snapshot of the live file and replaces
  // the old copy only once it is complete, so a failed copy keeps the old one
  // and no copy is ever taken of a file in mid-write.
  const BOOL bHaveDB = FileExists(strDB);
  if (bHaveDB) SafeCopyDatabase(strDB, strDBBak);
  if (FileExists(strThumb)) SafeCopyDatabase(strThumb, strThumbBak);

  SetFileAttributes(strDBBak, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributes(strThumbBak, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  // With no catalogue to copy, QD70_bak.mdb is the only copy left; keep it.
  if (bHaveDB) SafeCopyDatabase(strDB, strDBBakMdb);

  delete g_pThumManager;
  g_pThumManager = NULL;

  RemoveAllDBManagers();
}
