// The search exports of the library: QDDB_SearchEx walks a folder tree and
// tests each folder's files through its catalogue (CDBManager::SearchFolder);
// QDDB_BackUpSearch searches the default catalogue for backed-up files and
// values (CDBManager::BackUpSearch); QDDB_GetKeyAuthorMemo reads one file's
// standard values, from the folder the host shows when it is the file's.
//
// Host's thread only. Database errors (CADOException*) reach the host after
// the folder items the export built were released.
#include "catalogue/QDDB.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOException.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "search/SearchCriteria.h"

namespace {

// The folder item of the file's directory: the one the host shows, used in
// place, or one built for the call and released with this object.
class FolderOfFile {
 public:
  FolderOfFile(CDBManager* pManager, const CString& strDir) {
    CItemFolder* pShown = pManager->m_pCurFolder;
    if (pShown != NULL && pShown->GetFolderPath().CompareNoCase(strDir) == 0) {
      m_pFolder = pShown;
      return;
    }
    try {
      // A read-only catalogue can take no rows; the file is read from the
      // rows it has.
      pManager->GetFolderInfoEx(strDir, m_pFolder, !pManager->m_bReadOnly, TRUE, 0, FALSE);
      m_bOwned = TRUE;
    } catch (CADOException* e) {
      // The load of a read-only catalogue's folder may still try to take a
      // hidden file out of the order; then there is no folder to read from.
      if (!pManager->m_bReadOnly || e->GetErrorCode() != CADOException::kReadOnly) throw;
      e->Delete();
      m_pFolder = NULL;
    }
  }
  ~FolderOfFile() {
    if (m_bOwned) CDBManager::DeleteFolderItem(m_pFolder);
  }
  FolderOfFile(const FolderOfFile&) = delete;
  FolderOfFile& operator=(const FolderOfFile&) = delete;
  CItemFolder* Get() const { return m_pFolder; }

 private:
  CItemFolder* m_pFolder = NULL;
  BOOL m_bOwned = FALSE;  // m_pFolder was built here
};

// The file's first value of the keyword that it carries: one with a row, or
// one the host set and has not saved yet. FALSE when it carries none.
BOOL CarriedValue(CPtrList* pList, long lKeywordID, CString& strValue) {
  if (pList == NULL) return FALSE;
  for (POSITION pos = pList->GetHeadPosition(); pos != NULL;) {
    CPropertyInfo* pInfo = (CPropertyInfo*)pList->GetNext(pos);
    if (pInfo == NULL || pInfo->GetKeywordID() != lKeywordID) continue;
    // A value made on request and never set is not one the file carries.
    if (pInfo->GetPropertyID() == 0 && !pInfo->IsModify()) continue;
    strValue = pInfo->GetProperData();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

extern "C" QDDB_API BOOL QDDB_SearchEx(CString& strRoot, CStringList* pResult, DWORD dwFlags, CString& strText,
                                       int nOption, BOOL bMatchCase, CString& strDate1, CString& strDate2,
                                       QDDB_SEARCH_CONTINUE pfnContinue, QDDB_SEARCH_TEST_A pfnTestA,
                                       QDDB_SEARCH_TEST pfnNameTest, QDDB_SEARCH_TEST pfnTestB,
                                       QDDB_SEARCH_TEST pfnTestC) {
  if (pResult == NULL) return FALSE;
  pResult->RemoveAll();
  if (strRoot.IsEmpty() || dwFlags == 0) return FALSE;
  CString strRootPath = strRoot;
  DelLastBackslash(strRootPath);
  if (strRootPath.IsEmpty()) return FALSE;

  QDSearchCriteria criteria;
  criteria.dwFlags = dwFlags;
  criteria.strText = strText;
  criteria.strFoldedText = qd::FoldCase(strText.view());
  criteria.nOption = nOption;
  criteria.bMatchCase = bMatchCase;
  criteria.strDate1 = strDate1;
  criteria.strDate2 = strDate2;
  criteria.pfnTestA = pfnTestA;
  criteria.pfnNameTest = pfnNameTest;
  criteria.pfnTestB = pfnTestB;
  criteria.pfnTestC = pfnTestC;

  // The root first, then every folder below it, parents before children.
  // A missing root or a file lists nothing below it. The listing is given
  // the root as written, so that a drive root ("E:\") is listed as the
  // drive's own folders ("E:\sub").
  CStringList listFolders;
  _MakeAllSubFolderToList(strRoot, listFolders, 1, 0, 0);
  listFolders.AddHead(strRootPath);

  for (POSITION pos = listFolders.GetHeadPosition(); pos != NULL;) {
    const CString strFolder = listFolders.GetNext(pos);
    if (pfnContinue != NULL && !pfnContinue()) return FALSE;
    CDBManager* pManager = GetDBManagerByPath(strFolder, FALSE);
    if (pManager != NULL) pManager->SearchFolder(strFolder, criteria, *pResult);
  }
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_BackUpSearch(CStringList* pResult, DWORD dwFlags, CString& strText, BOOL bLabelTest,
                                           CString& strDate1, CString& strDate2) {
  if (pResult == NULL) return TRUE;
  pResult->RemoveAll();
  CDBManager* pManager = GetDefaultDBManager();
  if (pManager != NULL) pManager->BackUpSearch(*pResult, dwFlags, strText, bLabelTest, strDate1, strDate2);
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_GetKeyAuthorMemo(CString& strFilePath, CString& strKey, CString& strAuthor,
                                               CString& strMemo) {
  const CString strDir = _GetPathName(strFilePath);
  const CString strName = _GetNoPathName(strFilePath);
  if (strDir.IsEmpty() || strName.IsEmpty()) return FALSE;
  CDBManager* pManager = GetDBManagerByPath(strDir, FALSE);
  if (pManager == NULL) return FALSE;
  // A directory is no file of its parent; building the parent's folder
  // for it would only make rows.
  if (_IsDirectory(strFilePath)) return TRUE;

  FolderOfFile folder(pManager, strDir);
  if (folder.Get() == NULL) return TRUE;
  CItemFile* pItem = folder.Get()->GetItemFile(strName, FALSE);
  if (pItem == NULL) return TRUE;
  CPtrList* pList = pItem->GetPropertyList();
  CString strValue;
  if (CarriedValue(pList, QDPROPERTY_KEY, strValue)) strKey = strValue;
  if (CarriedValue(pList, QDPROPERTY_AUTHOR, strValue)) strAuthor = strValue;
  if (CarriedValue(pList, QDPROPERTY_MEMO, strValue)) strMemo = strValue;
  return TRUE;
}
