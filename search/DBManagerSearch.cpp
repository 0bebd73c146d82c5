// CDBManager's search operations (see DBManager.h): one folder of
// QDDB_SearchEx (SearchFolder), with the read of the folder's standard
// property values in one query.
//
// Host's thread only.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/DBManager.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "search/SearchCriteria.h"

namespace {

// The values of keywords 1, 2 and 3 of the files of some folders, first
// value of each keyword in table order, as a file's property list answers
// GetPropertyInfo. Only numbers are formatted into the text.
constexpr char kStandardValuesSql[] =
    "SELECT * FROM [property_info] WHERE [keyword_id] IN (%s) AND [file_id] IN (SELECT [file_id] FROM "
    "[file_info] WHERE [folder_id] IN (%s)) ORDER BY [property_id]";

// The standard values of one file, by keyword id - 1; empty when absent.
struct StandardValues {
  CString str[3];
  bool bHas[3] = {false, false, false};
};
using ValuesByFile = std::unordered_map<long, StandardValues>;

// Releases a caller-owned folder item however the search of it ends.
class FolderHold {
 public:
  explicit FolderHold(CItemFolder* pFolder) : m_pFolder(pFolder) {}
  ~FolderHold() { CDBManager::DeleteFolderItem(m_pFolder); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  CItemFolder* m_pFolder;  // owned
};

// Every file the search tests, in order: the files of the folder's order,
// a stack giving its pages in stack order at its place.
std::vector<CItemFile*> FilesInOrder(CItemFolder* pFolder) {
  std::vector<CItemFile*> files;
  const long lCount = pFolder->GetFileCount();
  files.reserve((size_t)lCount);
  for (long i = 0; i < lCount; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == NULL) continue;
    if (pItem->GetDataType() != 1) {
      files.push_back(pItem);
      continue;
    }
    // The stack itself answers with its top page's name and values, so the
    // pages under the top would never be tested.
    std::vector<CItemFile*> pages;
    POSITION pos = pItem->GetStackHeadPositon();
    while (pos != NULL) {
      if (CItemFile* pPage = pItem->GetStackNext(pos)) pages.push_back(pPage);
    }
    std::stable_sort(pages.begin(), pages.end(),
                     [](CItemFile* a, CItemFile* b) { return a->GetStackIndex() < b->GetStackIndex(); });
    files.insert(files.end(), pages.begin(), pages.end());
  }
  return files;
}

CString JoinIDs(const std::vector<long>& ids) {
  CString strList;
  for (long lID : ids) {
    if (!strList.IsEmpty()) strList += ", ";
    strList.AppendFormat("%d", (int)lID);
  }
  return strList;
}

// The standard values the flags ask for, of the given files, read in one
// query over the files' folders.
ValuesByFile ReadStandardValues(CDBManager& manager, const std::vector<CItemFile*>& files, DWORD dwFlags) {
  ValuesByFile values;
  std::vector<long> keywords;
  if (dwFlags & QDSEARCH_AUTHOR) keywords.push_back(QDPROPERTY_AUTHOR);
  if (dwFlags & QDSEARCH_KEY) keywords.push_back(QDPROPERTY_KEY);
  if (dwFlags & QDSEARCH_MEMO) keywords.push_back(QDPROPERTY_MEMO);
  if (keywords.empty() || files.empty()) return values;

  std::unordered_set<long> seenFolders;
  std::vector<long> folders;
  values.reserve(files.size());
  for (CItemFile* pFile : files) {
    if (pFile->GetFileID() <= 0) continue;  // no row: no values
    values.try_emplace(pFile->GetFileID());
    if (seenFolders.insert(pFile->GetFolderID()).second) folders.push_back(pFile->GetFolderID());
  }
  if (folders.empty()) return values;

  CString strSql;
  strSql.Format(kStandardValuesSql, (LPCTSTR)JoinIDs(keywords), (LPCTSTR)JoinIDs(folders));
  CADORecordsetPropertyInfo rs(manager.m_pDB, TRUE);
  rs.Open(strSql, CADORecordset::openStoredProc);
  while (!rs.IsEOF()) {
    long lFileID = 0, lKeywordID = 0;
    rs.GetFieldValue("file_id", lFileID);
    rs.GetFieldValue("keyword_id", lKeywordID);
    auto it = values.find(lFileID);
    if (it != values.end() && lKeywordID >= 1 && lKeywordID <= 3 && !it->second.bHas[lKeywordID - 1]) {
      it->second.bHas[lKeywordID - 1] = true;
      rs.GetFieldValue("keyword_data", it->second.str[lKeywordID - 1]);
    }
    rs.MoveNext();
  }
  rs.Close();
  return values;
}

// The tests of one file, each requested test made as the search defines
// it (all of them, so every host test that is due is asked), and whether
// every requested one passed.
BOOL FileMatches(CItemFile* pFile, const StandardValues* pValues, const QDSearchCriteria& c) {
  const DWORD f = c.dwFlags;
  // Each callback gets copies: what one does to its arguments reaches
  // neither the next file nor the result.
  const CString strPath = pFile->GetFullPathFileName();
  BOOL bMatch = TRUE;

  if (f & (QDSEARCH_HOST_NAME_1 | QDSEARCH_HOST_NAME_0)) {
    BOOL bPassed = FALSE;
    if ((f & QDSEARCH_HOST_NAME_1) && c.pfnNameTest != NULL) {
      CString strP = strPath, strT = c.strText;
      bPassed = c.pfnNameTest(strP, strT, 1);
    }
    if (!bPassed && (f & QDSEARCH_HOST_NAME_0) && c.pfnNameTest != NULL) {
      CString strP = strPath, strT = c.strText;
      bPassed = c.pfnNameTest(strP, strT, 0);
    }
    bMatch = bMatch && bPassed;
  }

  if (f & (QDSEARCH_AUTHOR | QDSEARCH_NAME | QDSEARCH_KEY | QDSEARCH_MEMO | QDSEARCH_HOST_A | QDSEARCH_HOST_B |
           QDSEARCH_HOST_C)) {
    CString strJoined;
    if (pValues != NULL) {
      if (f & QDSEARCH_AUTHOR) strJoined += pValues->str[QDPROPERTY_AUTHOR - 1];
      if (f & QDSEARCH_KEY) strJoined += pValues->str[QDPROPERTY_KEY - 1];
      if (f & QDSEARCH_MEMO) strJoined += pValues->str[QDPROPERTY_MEMO - 1];
    }
    if (f & QDSEARCH_NAME) strJoined += pFile->GetFileName();
    BOOL bPassed = qdsearch::TextOccurs(strJoined, c.strText, c.strFoldedText, c.bMatchCase);
    if (!bPassed && (f & QDSEARCH_HOST_A) && c.pfnTestA != NULL) {
      CString strP = strPath, strT = c.strText;
      bPassed = c.pfnTestA(strP, strT, c.nOption);
    }
    if (!bPassed && (f & QDSEARCH_HOST_B) && c.pfnTestB != NULL) {
      CString strP = strPath, strT = c.strText;
      bPassed = c.pfnTestB(strP, strT, c.bMatchCase);
    }
    if (!bPassed && (f & QDSEARCH_HOST_C) && c.pfnTestC != NULL) {
      CString strP = strPath, strT = c.strText;
      bPassed = c.pfnTestC(strP, strT, c.bMatchCase);
    }
    bMatch = bMatch && bPassed;
  }

  if (f & (QDSEARCH_DATE | QDSEARCH_DATE_2))
    bMatch = bMatch && qdsearch::DatePasses(pFile->GetCreateTime(), c.strDate1, c.strDate2);
  return bMatch;
}

}  // namespace

void CDBManager::SearchFolder(const CString& strPath, const QDSearchCriteria& criteria, CStringList& listResult) {
  if (!IsUsable()) return;
  CItemFolder* pFolder = NULL;
  // A read-only catalogue can take neither the folder's row nor rows of new
  // files; its rows are searched as they are.
  const BOOL bCreate = !m_bReadOnly;
  try {
    GetFolderInfoEx(strPath, pFolder, bCreate, TRUE, 0, FALSE);
  } catch (CADOException* e) {
    // The load of a read-only catalogue's folder may still try to take a
    // hidden file out of the order; the folder is then left unsearched
    // rather than the search ended.
    if (!m_bReadOnly || e->GetErrorCode() != CADOException::kReadOnly) throw;
    e->Delete();
    return;
  }
  if (pFolder == NULL) return;
  FolderHold hold(pFolder);

  const std::vector<CItemFile*> files = FilesInOrder(pFolder);
  const ValuesByFile values = ReadStandardValues(*this, files, criteria.dwFlags);
  for (CItemFile* pFile : files) {
    auto it = values.find(pFile->GetFileID());
    if (FileMatches(pFile, it == values.end() ? NULL : &it->second, criteria))
      listResult.AddHead(pFile->GetFullPathFileName());
  }
}
