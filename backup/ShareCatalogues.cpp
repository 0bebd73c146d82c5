// The share walk and the read-only open of a share's catalogue.
#include "backup/ShareCatalogues.h"

#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {
constexpr DWORD kShareLevel = 2;
// Read-only, as ADO spells it.
constexpr char kReadOnlyConnection[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Mode=Read";
}  // namespace

void ForEachShareDirectory(const std::function<bool(const CString& strDir)>& fn) {
  // Starts at zero for the first page. NetShareEnum updates it, so it lives outside the loop and
  // each call resumes where the last page ended.
  DWORD dwResume = 0;
  for (;;) {
    LPBYTE pBuffer = NULL;
    DWORD dwRead = 0;
    DWORD dwTotal = 0;
    const NET_API_STATUS status =
        NetShareEnum(NULL, kShareLevel, &pBuffer, MAX_PREFERRED_LENGTH, &dwRead, &dwTotal, &dwResume);
    if (status != NERR_Success && status != ERROR_MORE_DATA) break;
    const SHARE_INFO_2* pShares = reinterpret_cast<const SHARE_INFO_2*>(pBuffer);
    bool bGoOn = true;
    for (DWORD i = 0; i < dwRead && bGoOn; ++i) {
      if (pShares[i].shi2_path == NULL || *pShares[i].shi2_path == '\0') continue;
      bGoOn = fn(CString(pShares[i].shi2_path));
    }
    // Each page has its own buffer, freed before the exit test so that stopping early leaks
    // nothing.
    if (pBuffer != NULL) NetApiBufferFree(pBuffer);
    // Only ERROR_MORE_DATA asks for another page. A page without entries ends the walk too, since
    // repeating it might never finish.
    if (!bGoOn || status != ERROR_MORE_DATA || dwRead == 0) break;
  }
}

BOOL OpenShareCatalogue(const CString& strDir, CADODataBase& db, CString& strFile) {
  strFile = strDir;
  DelLastBackslash(strFile);
  strFile += "\\qd70.mdb";
  // strFile is already set here, so the caller has the path even on FALSE.
  if (!_IsFileExist(strFile, 0)) return FALSE;
  CString strConnection;
  strConnection.Format(kReadOnlyConnection, (LPCTSTR)strFile);
  return db.Open(strConnection);
}
