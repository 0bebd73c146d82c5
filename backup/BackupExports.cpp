// QDDB_CheckBackupInfo: whether any backup is recorded, in the catalogues of
// this machine's shares first, then in the main catalogue.
#include "backup/BackupRecords.h"
#include "backup/ShareCatalogues.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADODataBase.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

// The labels recorded in the catalogue of a shared directory; 0 when it has
// none or cannot be read as a catalogue (it is then passed over, unchanged).
int CountShareLabels(const CString& strDir) {
  CADODataBase db;
  CString strFile;
  if (!OpenShareCatalogue(strDir, db, strFile)) return 0;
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
  int nShareLabels = 0;
  ForEachShareDirectory([&](const CString& strDir) {
    nShareLabels = CountShareLabels(strDir);
    return nShareLabels == 0;
  });
  if (nShareLabels > 0) return nShareLabels;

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
