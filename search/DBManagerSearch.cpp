// CDBManager's search operations (see DBManager.h): one folder of
// QDDB_SearchEx (SearchFolder), with the read of the folder's standard
// property values in one query; the label search of the default catalogue
// (BackUpSearch, CollectLabelHits, MakeKeywordIDList, FindPropertyFileIDs).
//
// Host's thread only.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/BackupRecords.h"
#include "catalogue/DBManager.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "search/SearchCriteria.h"

// What one label search reads once and keeps for every hit.
struct QDLabelHitState {
  std::unique_ptr<CBackupRecords> pRecords;      // backup_info of the catalogue, opened once
  std::unordered_map<long, CString> folderPaths;  // folder_id -> path ("" for none), read once each
  std::unordered_set<long> listed;                // file_id of every file listed so far
};

namespace {

// The values of keywords 1, 2 and 3 of the files of some folders. Only
// numbers are formatted into the text. The "+" keeps the engine from
// walking every value of the keywords through their index: the folders'
// files, through the file_id index, are far fewer.
constexpr char kStandardValuesSql[] =
    "SELECT [property_id], [file_id], [keyword_id], [keyword_data] FROM [property_info] WHERE +[keyword_id] IN "
    "(%s) AND [file_id] IN (SELECT [file_id] FROM [file_info] WHERE [folder_id] IN (%s))";

// A read-only cursor over the rows of kStandardValuesSql: the search reads
// the four columns itself, once each per row, and loads no members.
class CStandardValuesRecordset : public CADORecordset {
 public:
  explicit CStandardValuesRecordset(CADODataBase* pDB) : CADORecordset(pDB) { m_bReadOnly = TRUE; }
  BOOL ExchangeFields(BOOL) override { return TRUE; }
  void ResetFields() override {}
  CString GetDefaultSQL() override { return "[property_info]"; }
};

// The label search. The text is a LIKE operand made by
// qdsearch::ContainsLikeOperand (quoted, taken literally); lists hold
// numbers only. The tabs and the lower-case "where" belong to the system's
// statements.
constexpr char kNameHitsSql[] =
    "SELECT * FROM [file_info] WHERE [backup_label] IS NOT NULL AND [file_name] LIKE %s ORDER BY [folder_id], "
    "[file_id]";
constexpr char kValueHitsSql[] =
    "SELECT * FROM [file_info] WHERE [file_id] IN (SELECT [file_id] FROM [property_info] WHERE [keyword_data] "
    "LIKE %s AND [keyword_id] IN (%s)) ORDER BY [folder_id], [file_id]";
constexpr char kLabelledFilesSql[] =
    "SELECT * FROM [file_info] where [file_id] IN (%s) AND [backup_label] IS NOT NULL ORDER BY [folder_id], "
    "[file_id]";
constexpr char kValueRowsSql[] = "SELECT * FROM [property_info] WHERE [keyword_data] LIKE %s AND [keyword_id] IN (%s)";
constexpr char kEntryFormat[] = "%s\\%s (%s&&%s)";

// Closes a recordset the search opened, however the search ends.
class CloseOnExit {
 public:
  explicit CloseOnExit(CADORecordset* pRecordset) : m_pRecordset(pRecordset) {}
  ~CloseOnExit() { m_pRecordset->Close(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  CADORecordset* m_pRecordset;  // not owned
};

// The standard values of one file, by keyword id - 1: the value of the
// lowest property_id of each keyword, as a file's property list, loaded in
// table order, answers GetPropertyInfo; empty when absent.
struct StandardValues {
  CString str[3];
  long lPropertyID[3] = {0, 0, 0};  // 0: none yet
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
  CStandardValuesRecordset rs(manager.m_pDB);
  rs.Open(strSql, CADORecordset::openStoredProc);
  while (!rs.IsEOF()) {
    long lPropertyID = 0, lFileID = 0, lKeywordID = 0;
    rs.GetFieldValue("property_id", lPropertyID);
    rs.GetFieldValue("file_id", lFileID);
    rs.GetFieldValue("keyword_id", lKeywordID);
    auto it = values.find(lFileID);
    if (it != values.end() && lKeywordID >= 1 && lKeywordID <= 3) {
      long& lHeld = it->second.lPropertyID[lKeywordID - 1];
      if (lHeld == 0 || lPropertyID < lHeld) {
        lHeld = lPropertyID;
        rs.GetFieldValue("keyword_data", it->second.str[lKeywordID - 1]);
      }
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

// ---- The label search --------------------------------------------------------------

CString CDBManager::MakeKeywordIDList(DWORD dwFlags) {
  CString strList;
  const struct {
    DWORD dwBit;
    long lKeyword;
  } order[] = {{QDSEARCH_AUTHOR, QDPROPERTY_AUTHOR}, {QDSEARCH_KEY, QDPROPERTY_KEY}, {QDSEARCH_MEMO, QDPROPERTY_MEMO}};
  for (const auto& o : order) {
    if (!(dwFlags & o.dwBit)) continue;
    if (strList.IsEmpty())
      strList.Format("%d", (int)o.lKeyword);
    else
      strList.AppendFormat(", %d", (int)o.lKeyword);
  }
  return strList;
}

CString CDBManager::FindPropertyFileIDs(const CString& strText, DWORD dwFlags) {
  CString strIDs;
  const CString strKeywords = MakeKeywordIDList(dwFlags);
  if (strKeywords.IsEmpty() || !IsUsable()) return strIDs;
  CString strSql;
  strSql.Format(kValueRowsSql, (LPCTSTR)qdsearch::ContainsLikeOperand(strText), (LPCTSTR)strKeywords);
  CloseOnExit close(m_pPropertyInfo);
  m_pPropertyInfo->Close();
  if (!m_pPropertyInfo->Open(strSql) || m_pPropertyInfo->GetRecordCount() <= 0) return strIDs;
  for (m_pPropertyInfo->MoveFirst(); !m_pPropertyInfo->IsEOF(); m_pPropertyInfo->MoveNext()) {
    // The engine's LIKE ignored letter case; this test does not.
    if (m_pPropertyInfo->keyword_data.Find(strText) < 0) continue;
    if (strIDs.IsEmpty())
      strIDs.Format("%d", (int)m_pPropertyInfo->file_id);
    else
      strIDs.AppendFormat(", %d", (int)m_pPropertyInfo->file_id);
  }
  return strIDs;
}

void CDBManager::CollectLabelHits(CStringList& listResult, const CString& strText, DWORD dwFlags, BOOL bLabelTest,
                                  const CString& strDate1, const CString& strDate2, QDLabelHitState& state) {
  CADORecordsetFileInfo* pRs = m_pFileInfo;
  for (pRs->MoveFirst(); !pRs->IsEOF(); pRs->MoveNext()) {
    const long lFolderID = pRs->folder_id;
    const long lFileID = pRs->file_id;
    if (bLabelTest && pRs->backup_label.Find(strText) < 0) continue;
    auto itFolder = state.folderPaths.find(lFolderID);
    if (itFolder == state.folderPaths.end()) {
      // GetFolderPath reports an engine error itself and answers "".
      const CString strPath = lFolderID > 0 ? GetFolderPath(lFolderID) : CString();
      itFolder = state.folderPaths.emplace(lFolderID, strPath).first;
    }
    // A file whose folder has no path would be listed under a path that
    // names nothing.
    if (itFolder->second.IsEmpty()) continue;
    if ((dwFlags & (QDSEARCH_DATE | QDSEARCH_DATE_2)) && !qdsearch::DatePasses(pRs->create_time, strDate1, strDate2))
      continue;
    if (!state.listed.insert(lFileID).second) continue;
    CString strEntry;
    strEntry.Format(kEntryFormat, (LPCTSTR)itFolder->second, (LPCTSTR)pRs->file_name, (LPCTSTR)pRs->backup_label,
                    (LPCTSTR)state.pRecords->GetBackupNames(pRs->backup_label));
    listResult.AddTail(strEntry);
  }
}

void CDBManager::BackUpSearch(CStringList& listResult, DWORD dwFlags, const CString& strText, BOOL bLabelTest,
                              const CString& strDate1, const CString& strDate2) {
  listResult.RemoveAll();
  if (!IsUsable()) return;
  CloseOnExit close(m_pFileInfo);
  m_pFileInfo->Close();
  QDLabelHitState state;
  state.pRecords = std::make_unique<CBackupRecords>(this);
  const CString strLike = qdsearch::ContainsLikeOperand(strText);

  CString strSql;
  if (dwFlags & QDSEARCH_NAME) {
    strSql.Format(kNameHitsSql, (LPCTSTR)strLike);
    if (m_pFileInfo->Open(strSql) && m_pFileInfo->GetRecordCount() > 0)
      CollectLabelHits(listResult, strText, dwFlags, bLabelTest, strDate1, strDate2, state);
    m_pFileInfo->Close();
  }

  const CString strKeywords = MakeKeywordIDList(dwFlags);
  if (strKeywords.IsEmpty()) return;
  if (!bLabelTest) {
    strSql.Format(kValueHitsSql, (LPCTSTR)strLike, (LPCTSTR)strKeywords);
  } else {
    const CString strFileIDs = FindPropertyFileIDs(strText, dwFlags);
    if (strFileIDs.IsEmpty()) return;
    strSql.Format(kLabelledFilesSql, (LPCTSTR)strFileIDs);
  }
  if (m_pFileInfo->Open(strSql) && m_pFileInfo->GetRecordCount() > 0)
    CollectLabelHits(listResult, strText, dwFlags, FALSE, strDate1, strDate2, state);
}
