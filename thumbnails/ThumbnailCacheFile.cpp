// The thumbnail cache's file (see ThumbnailCacheFile.h).
#include "thumbnails/ThumbnailCacheFile.h"

#include <mutex>

#include "catalogue/LibraryEntry.h"
#include "foundation/db/SafeCopy.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"

namespace {

constexpr char kWhere[] = " : CThumThreadWnd::OpenThumbnailDB()";

// Asked for when the template's schema cannot be read.
const char* const kThumbnailTables[] = {"ThumbnailInfo", nullptr};

// The process-wide worker and a category worker open the cache at the same
// time; one of them moving a damaged file aside must not meet the other
// doing the same.
std::mutex s_mutexPrepare;

void Log(const CString& strText) { WriteThumbLog("", 0, strText, 0); }

CString GetTemplatePath() {
  const CString strDir = GetLibraryModuleDirectory();
  return strDir.IsEmpty() ? CString() : strDir + "Thumbnail.mdb";
}

DatabaseVerdict Examine(const CString& strFile) {
  return ExamineDatabaseFile(strFile, GetTemplatePath(), kThumbnailTables);
}

// FALSE when the damaged file is still in place.
BOOL MoveAside(const CString& strFile, LPCTSTR pszWhat, const CString& strFault) {
  CString strLine;
  const CString strAside = MoveDatabaseAside(strFile, "damaged", COleDateTime::GetCurrentTime());
  if (strAside.IsEmpty()) {
    strLine.Format("%s %s %s; MoveFile(%s) failed (%s), kept in place%s", pszWhat, (LPCTSTR)strFile,
                   (LPCTSTR)strFault, (LPCTSTR)strFile, (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    return FALSE;
  }
  strLine.Format("%s %s %s, moved aside as %s; the cache is rebuilt%s", pszWhat, (LPCTSTR)strFile,
                 (LPCTSTR)strFault, (LPCTSTR)strAside, kWhere);
  Log(strLine);
  return TRUE;
}

}  // namespace

BOOL PrepareThumbnailCache(const CString& strCache, BOOL& bReadOnly) {
  std::lock_guard<std::mutex> lock(s_mutexPrepare);
  bReadOnly = FALSE;
  CString strLine;
  const CString strDir = _GetPathName(strCache);
  const BOOL bDirWriteable = _IsPathWriteable(strDir);

  const DatabaseVerdict verdict = Examine(strCache);
  if (verdict.eCheck == DatabaseCheck::Sound || (verdict.eCheck == DatabaseCheck::Unknown && !verdict.bMissing)) {
    if (verdict.eCheck == DatabaseCheck::Unknown) {
      strLine.Format("Thumbnail cache %s %s, left in place%s", (LPCTSTR)strCache, (LPCTSTR)verdict.strFault, kWhere);
      Log(strLine);
    }
    bReadOnly = verdict.bReadOnly || !bDirWriteable;
    if (bReadOnly) {
      strLine.Format("Thumbnail cache %s cannot be written: thumbnails are shown but not stored%s",
                     (LPCTSTR)strCache, kWhere);
      Log(strLine);
    }
    return TRUE;
  }
  if (verdict.eCheck == DatabaseCheck::Damaged && !MoveAside(strCache, "Thumbnail cache", verdict.strFault)) {
    strLine.Format("No cache%s", kWhere);
    Log(strLine);
    return FALSE;
  }

  const CString strBak = strDir + "\\Thumbnail.bak";
  const DatabaseVerdict bak = Examine(strBak);
  if (bak.eCheck == DatabaseCheck::Sound) {
    if (MoveFile(strBak, strCache)) {
      bReadOnly = bak.bReadOnly;
      return TRUE;
    }
    strLine.Format("MoveFile(%s, %s) failed (%s), no cache%s", (LPCTSTR)strBak, (LPCTSTR)strCache,
                   (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    return FALSE;
  }
  if (bak.eCheck == DatabaseCheck::Damaged) MoveAside(strBak, "Thumbnail cache copy", bak.strFault);

  // Neither the cache nor a good copy: start from the empty cache, or the
  // thumbnails would be rendered anew on every visit for ever.
  const CString strTemplate = GetTemplatePath();
  // Another process starting at the same moment may have put its copy in
  // place first; that one serves both.
  if (!CopyFile(strTemplate, strCache, TRUE) && !_IsFileExist(strCache, 0)) {
    strLine.Format("CopyFile(%s, %s) failed (%s), no cache%s", (LPCTSTR)strTemplate, (LPCTSTR)strCache,
                   (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    return FALSE;
  }
  return TRUE;
}
