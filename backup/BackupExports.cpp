// QDDB_CheckBackupInfo: whether any backup is recorded, in the catalogues of
// this machine's shares first, then in the main catalogue.
#include "backup/BackupRecords.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADODataBase.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

constexpr DWORD kShareLevel = 2;
// Read-only, as ADO spells it: a query never changes a shared folder's
// catalogue, as a manager would when it moves a damaged file aside.
constexpr char kReadOnlyConnection[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Mode=Read";

// The labels recorded in the catalogue of a shared directory; 0 when it has
// none or cannot be read as a catalogue (it is then passed over, unchanged).
int CountShareLabels(const CString& strDir) {
  CString strFile = strDir;
  DelLastBackslash(strFile);
  strFile += "\\qd70.mdb";
  if (!_IsFileExist(strFile, 0)) return 0;
  CADODataBase db;
  CString strConnection;
  strConnection.Format(kReadOnlyConnection, (LPCTSTR)strFile);
  if (!db.Open(strConnection)) return 0;
  try {
    CBackupRecords records(&db, TRUE);
    CStringList listLabels;
    records.GetBackupLabels(listLabels);
    return (int)listLabels.GetCount();
  } catch (CException* e) {
    e->Delete();
    return 0;
  }
}

}  // namespace

extern "C" QDDB_API int QDDB_CheckBackupInfo() {
  DWORD dwResume = 0;
  for (;;) {
    LPBYTE pBuffer = NULL;
    DWORD dwRead = 0;
    DWORD dwTotal = 0;
    const NET_API_STATUS status =
        NetShareEnum(NULL, kShareLevel, &pBuffer, MAX_PREFERRED_LENGTH, &dwRead, &dwTotal, &dwResume);
    if (status != NERR_Success && status != ERROR_MORE_DATA) break;
    const SHARE_INFO_2* pShares = reinterpret_cast<const SHARE_INFO_2*>(pBuffer);
    for (DWORD i = 0; i < dwRead; ++i) {
      if (pShares[i].shi2_path == NULL || *pShares[i].shi2_path == '\0') continue;
      const int nLabels = CountShareLabels(pShares[i].shi2_path);
      if (nLabels > 0) {
        NetApiBufferFree(pBuffer);
        return nLabels;
      }
    }
    if (pBuffer != NULL) NetApiBufferFree(pBuffer);
    if (status != ERROR_MORE_DATA || dwRead == 0) break;
  }

  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == NULL || !pManager->IsUsable()) return 0;
  try {
    CBackupRecords records(pManager);
    CStringList listLabels;
    return records.GetBackupLabels(listLabels) ? 1 : 0;
  } catch (CException* e) {
    e->Delete();
    return 0;
  }
}
