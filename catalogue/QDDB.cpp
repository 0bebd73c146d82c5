// The library's start and stop exports: QDDB_InItDB and QDDB_UnInItDB.
#include "catalogue/QDDB.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "foundation/db/SafeCopy.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"
#include "thumbnails/ThumManager.h"

namespace {

constexpr char kWhere[] = " : QDDB_UnInItDB()";

// The tables a catalogue and the thumbnail cache must have when their
// template's schema cannot be read.
const char* const kCatalogueTables[] = {"file_info",        "folder_info",   "category_info",
                                        "category_keyword", "property_info", "property_keyword",
                                        nullptr};
const char* const kThumbnailTables[] = {"ThumbnailInfo", nullptr};

void Log(LPCTSTR pszText) { WriteLog("", 0, pszText, 0); }

// A file as the user finds it on this machine: its host path when it has one.
std::string UserPath(const CString& strWinPath) {
  std::string strHost;
  return qd::win32::ToHostPath(strWinPath.str(), strHost) ? strHost : strWinPath.str();
}

// A safety copy that could not be renewed leaves the user with an older one
// than they think: the host hears of it, not only the log.
void ReportSafetyCopyFault(const CString& strCopy, const CString& strLive, const CString& strWhy) {
  const std::string strText = "safety copy " + UserPath(strCopy) + " of " + UserPath(strLive) +
                              " not written: " + strWhy.str();
  ReportStorageFault(strText.c_str());
}

// Refreshes the safety copies of strLive (a catalogue or the cache) when it
// is good: each copy is a consistent snapshot that replaces the old copy
// only once complete. A live file that is not good never replaces a copy.
// bFromTemplate: strLive was made from the empty template in this run, so a
// good old copy holds more than it; that copy is first kept under a dated
// name, and when it cannot be kept it is not replaced.
void RefreshSafetyCopies(const CString& strLive, const CString& strSchema, const char* const* ppszTables,
                         const CString* pstrCopies, int nCopies, BOOL bFromTemplate) {
  CString strLine;
  const DatabaseVerdict live = ExamineDatabaseFile(strLive, strSchema, ppszTables);
  if (live.bMissing) return;
  // A read-only data directory held a catalogue used read-only: nothing
  // changed that a copy would keep, and no copy could be written.
  const CString strDir = _GetPathName(strLive);
  if (!strDir.IsEmpty() && !_IsPathWriteable(strDir)) {
    strLine.Format("%s cannot be written; its safety copies are kept as they are%s", (LPCTSTR)strDir, kWhere);
    Log(strLine);
    return;
  }
  if (live.eCheck != DatabaseCheck::Sound) {
    strLine.Format("%s %s; its safety copies are kept as they are%s", (LPCTSTR)strLive, (LPCTSTR)live.strFault,
                   kWhere);
    Log(strLine);
    return;
  }
  for (int i = 0; i < nCopies; ++i) {
    const CString& strCopy = pstrCopies[i];
    if (bFromTemplate && ExamineDatabaseFile(strCopy, strSchema, ppszTables).eCheck == DatabaseCheck::Sound) {
      const CString strKept = CopyDatabaseAside(strCopy, "kept");
      if (strKept.IsEmpty()) {
        strLine.Format("%s was made from the template; the safety copy %s cannot be kept aside and is not replaced%s",
                       (LPCTSTR)strLive, (LPCTSTR)strCopy, kWhere);
        Log(strLine);
        ReportSafetyCopyFault(strCopy, strLive, DescribeFileError(GetLastError()));
        continue;
      }
      strLine.Format("%s was made from the template; the safety copy %s is kept as %s%s", (LPCTSTR)strLive,
                     (LPCTSTR)strCopy, (LPCTSTR)strKept, kWhere);
      Log(strLine);
    }
    if (!SafeCopyDatabase(strLive, strCopy)) {
      const CString strWhy = DescribeFileError(GetLastError());
      strLine.Format("Safety copy %s of %s not written (%s)%s", (LPCTSTR)strCopy, (LPCTSTR)strLive,
                     (LPCTSTR)strWhy, kWhere);
      Log(strLine);
      ReportSafetyCopyFault(strCopy, strLive, strWhy);
    }
  }
}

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

  // The catalogue's copies: QD70.bak, then QD70_bak.mdb. With no catalogue
  // to copy, QD70_bak.mdb is the only copy left; it is kept.
  const CString strModuleDir = GetLibraryModuleDirectory();
  const CString astrDBCopies[] = {strDBBak, strDBBakMdb};
  RefreshSafetyCopies(strDB, strModuleDir.IsEmpty() ? CString() : strModuleDir + "qd70.mdb", kCatalogueTables,
                      astrDBCopies, 2, CDBManager::IsMadeFromTemplate(strDB));
  CDBManager::ForgetMadeFromTemplate(strDB);
  // The cache holds nothing that cannot be rendered again: its copy is
  // refreshed whenever it is good.
  RefreshSafetyCopies(strThumb, strModuleDir.IsEmpty() ? CString() : strModuleDir + "Thumbnail.mdb",
                      kThumbnailTables, &strThumbBak, 1, FALSE);

  SetFileAttributes(strDBBak, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributes(strThumbBak, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  delete g_pThumManager;
  g_pThumManager = NULL;

  RemoveAllDBManagers();
}
