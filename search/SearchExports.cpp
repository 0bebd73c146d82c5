// The search exports of the library: QDDB_SearchEx walks a folder tree and
// tests each folder's files through its catalogue (CDBManager::SearchFolder).
//
// Host's thread only. Database errors (CADOException*) reach the host after
// the folder item being searched was released.
#include "catalogue/QDDB.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "search/SearchCriteria.h"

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
