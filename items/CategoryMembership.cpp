// Memberships of files in categories (see CategoryMembership.h).
#include "items/CategoryMembership.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"

// Turns a file item into the id by which the categories' catalogue knows it, then records the
// membership under that id. AddFileToCategoryOf gets the id from CategoryFileID and hands it to
// the category recordset. CategoryFileID uses the file's own id when both managers share one
// database, and otherwise looks the file up by directory and name. An id of 0 means no usable row
// throughout, and stops the membership from being written.
CDBManager* CategoryCatalogue() {
  CDBManager* pManager = GetDefaultDBManager();
  return pManager != NULL && pManager->IsUsable() ? pManager : NULL;
}

CItemFile* MembershipFileOf(CItemFile* pItem) {
  if (pItem == NULL || pItem->GetDataType() != 1) return pItem;
  return pItem->GetStackFile((int)pItem->GetStackIndex());
}

long CategoryFileID(CDBManager* pCategoryManager, CItemFile* pFile, BOOL bCreate) {
  if (pCategoryManager == NULL || !pCategoryManager->IsUsable() || pFile == NULL) return 0;
  if (pFile->GetDataType() == 1) return 0;
  CItemFolder* pFolder = pFile->GetFolder();
  CDBManager* pOwn = pFolder != NULL ? pFolder->GetDBManager() : NULL;
  // The database objects are compared, not the managers, so two managers over one database count
  // as the same catalogue. An id that is not yet positive is reported as 0.
  if (pOwn != NULL && pOwn->m_pDB == pCategoryManager->m_pDB) return pFile->GetFileID() > 0 ? pFile->GetFileID() : 0;

  CString strDir = pFile->GetPath();
  DelLastBackslash(strDir);
  const CString strName = pFile->GetFileName();
  if (strDir.IsEmpty() || strName.IsEmpty()) return 0;
  short nSortType = 0;
  const long lFolderID = pCategoryManager->m_pFolderInfo->FindOrAddFolder(strDir, nSortType, bCreate);
  if (lFolderID <= 0) return 0;
  CADORecordsetFileInfo* pRs = pCategoryManager->m_pFileInfo;
  // Held across the filter, the search and the insert, because they share one recordset and
  // file_id is read from whichever row it stands on.
  CSingleLock lock(&pRs->m_cs, TRUE);
  pRs->FilterFolder(lFolderID);
  if (pRs->FindFileName(strName)) return pRs->file_id;
  if (!bCreate) return 0;
  // Out of any order: the category needs the row, the folder (whose order
  // lives in its own catalogue) does not show it.
  if (!pRs->AddOrUpdateFile(lFolderID, strName, pFile->GetImageSize(), pFile->GetCreateTime(), pFile->GetModifyTime(),
                            -1))
    return 0;
  // The row is searched for again after the insert, so the id returned is read from the row of
  // that name.
  pRs->FilterFolder(lFolderID);
  return pRs->FindFileName(strName) ? pRs->file_id : 0;
}

BOOL AddFileToCategoryOf(CDBManager* pCategoryManager, long lCategoryID, CItemFile* pFile) {
  if (lCategoryID <= 0) return FALSE;
  // A NULL manager gives id 0 here, which keeps the call below from dereferencing it.
  const long lFileID = CategoryFileID(pCategoryManager, pFile);
  if (lFileID <= 0) return FALSE;
  return pCategoryManager->m_pCategoryInfo->AddFileToCategory(lFileID, lCategoryID);
}
