// QDDB_ConvertFromCommon: the folders of a filled context into the
// catalogues that serve them, file by file, for the files the disk shows.
//
// Each folder is planned before anything is written: its records are
// checked (class, name, side-file number), placed by their current index,
// and the files they name looked up on the disk. A folder with nothing to
// place is passed over untouched, unasked. A folder that its serving
// catalogue holds already is replaced only when the common-form module's
// prompt says so; it then stays live and holds exactly the files placed, at
// 0 to n-1, with the form's values and side files and none of its old ones.
//
// Each folder is one transaction; side files are copied after the commit.
// A database error rolls the folder back and reaches the caller, after the
// folder, the managers the conversion made and the module are released
// (a read-only catalogue: code 1 before anything is written).
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADOTransaction.h"
#include "interchange/CommonConversion.h"
#include "interchange/CommonForm.h"
#include "items/FolderEdit.h"
#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"

namespace {

void Log(LPCTSTR lpszText) { WriteLog("", 0, lpszText, 0); }

// One record of a folder's item map, with what the plan needs of it.
struct PlannedEntry {
  CFileInfo* pFile = NULL;               // a file record (not owned)
  std::vector<CFileInfo*> pages;         // a stack's pages found on disk, in page order (not owned)
};

// The folder's records in the order they are placed: by current index,
// stably (records without one, or with equal ones, in map order; those
// without come last).
std::vector<CObject*> RecordsInOrder(CMapStringToOb& map) {
  std::vector<std::pair<CObject*, LONG>> records;
  POSITION pos = map.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    map.GetNextAssoc(pos, strKey, pValue);
    if (pValue == NULL) continue;
    if (!pValue->IsKindOf(RUNTIME_CLASS(CFileInfo)) && !pValue->IsKindOf(RUNTIME_CLASS(CStackInfo))) continue;
    records.emplace_back(pValue, ((CItemInfo*)pValue)->m_lCurrentIndex);
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    const bool bUnsetA = a.second < 0, bUnsetB = b.second < 0;
    if (bUnsetA != bUnsetB) return bUnsetB;
    return !bUnsetA && a.second < b.second;
  });
  std::vector<CObject*> ordered;
  ordered.reserve(records.size());
  for (const auto& r : records) ordered.push_back(r.first);
  return ordered;
}

// The pages of a stack record, in the order of their page indexes: only the
// keys that are a page index from 0 below the page count, so that a page
// count of any size walks only what is there.
std::vector<CFileInfo*> PagesInOrder(CStackInfo& stack) {
  std::vector<std::pair<long, CFileInfo*>> pages;
  if (stack.m_pMapPages == NULL || stack.m_lPageCount <= 0) return {};
  POSITION pos = stack.m_pMapPages->GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    stack.m_pMapPages->GetNextAssoc(pos, strKey, pValue);
    if (pValue == NULL || !pValue->IsKindOf(RUNTIME_CLASS(CFileInfo))) continue;
    // The key must be the page index in decimal as "%d" writes it.
    char* pEnd = NULL;
    const long lIndex = std::strtol(strKey, &pEnd, 10);
    if (strKey.IsEmpty() || *pEnd != '\0' || lIndex < 0 || lIndex >= stack.m_lPageCount) continue;
    CString strCanonical;
    strCanonical.Format("%d", (int)lIndex);
    if (strCanonical != strKey) continue;
    pages.emplace_back(lIndex, (CFileInfo*)pValue);
  }
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CFileInfo*> ordered;
  for (const auto& p : pages) ordered.push_back(p.second);
  return ordered;
}

// The folder path of a context key: the key without the ":<n>" a repeated
// key carries, in the spelling the disk gives it (the key is upper-cased);
// a file record's own path is taken when it names that directory, so that
// of two directories equal but for letter case the right one is found.
CString FolderPathOf(const CString& strKey, CMapStringToOb& items) {
  CString strPath(strKey);
  const int nColon = strPath.ReverseFind(':');
  if (nColon > 2) {
    const CString strTail = strPath.Mid(nColon + 1);
    if (!strTail.IsEmpty() && strTail.SpanIncluding("0123456789") == strTail) strPath = strPath.Left(nColon);
  }
  DelLastBackslash(strPath);
  POSITION pos = items.GetStartPosition();
  while (pos != NULL) {
    CString strItemKey;
    CObject* pValue = NULL;
    items.GetNextAssoc(pos, strItemKey, pValue);
    if (pValue == NULL || !pValue->IsKindOf(RUNTIME_CLASS(CFileInfo))) continue;
    const CString& strOwn = ((CFileInfo*)pValue)->m_strPath;
    if (strOwn.CompareNoCase(strPath) == 0 && _IsDirectory(strOwn)) return strOwn;
  }
  std::string host, win;
  if (qd::win32::ToHostPath(strPath.str(), host) && qd::win32::ToWindowsPath(host, win)) return CString(win.c_str());
  return strPath;
}

// The values of the records placed, added as rows of a property recordset
// of the import's own that shows no row: the files hold no values here (a
// new row, or one whose values the replace removed), so nothing is read
// first, and the rows join the folder's transaction as they are (a value
// saved on its own would take a save point and the busy cursor each).
// Engine errors throw.
class CValueRows {
 public:
  explicit CValueRows(CDBManager& manager) : m_rs(manager.m_pDB, manager.m_bReadOnly) {
    m_rs.Open(kNoValuesSql);
  }
  void Add(long lFileID, long lKeywordID, const CString& strData) {
    if (!m_rs.AddNew()) throw new CADOException((int)qd::db::kErrFail);
    m_rs.ResetFields();
    m_rs.file_id = lFileID;
    m_rs.keyword_id = lKeywordID;
    m_rs.keyword_data = strData;
    if (!m_rs.ExchangeFields(FALSE)) throw new CADOException((int)qd::db::kErrFail);
  }

 private:
  static constexpr char kNoValuesSql[] = "SELECT * FROM [property_info] WHERE [property_id] IS NULL";
  CADORecordsetPropertyInfo m_rs;
};

// Applies a record's values to the file's item (inside the transaction).
void ApplyValues(CValueRows& values, CItemFile* pItem, CFileInfo& record) {
  static const long kKeywords[3] = {2, 1, 3};
  const CString* texts[3] = {&record.m_strProperty2, &record.m_strProperty1, &record.m_strProperty3};
  for (int i = 0; i < 3; ++i) {
    if (!texts[i]->IsEmpty()) values.Add(pItem->GetFileID(), kKeywords[i], *texts[i]);
  }
  // An empty label marks nothing; one holding "$" would break the marks
  // ("$$label$$") of every later backup of the file.
  if (!record.m_strBackupLabel.IsEmpty() && record.m_strBackupLabel.Find('$') < 0)
    pItem->SetBackupLabel(record.m_strBackupLabel);
  // A new row has the zoom 0 already.
  const short nZoom = (short)(record.m_lZoomSize & 0xFFFF);
  if (pItem->GetZoomSize() != nZoom) pItem->SetZoomSize(nZoom);
}

// A side file of the form onto an item's, after the commit; its directory
// made at its first copy. A failed copy is a fault the user hears of.
void CopySideFile(qdcf::CDirCache& dirs, std::set<CString>& madeDirs, const CString& strFrom, const CString& strTo) {
  if (strTo.IsEmpty() || !dirs.IsPlainFile(strFrom)) return;
  const CString strDir = _GetPathName(strTo);
  if (madeDirs.count(strDir) == 0 && MakeFullDirPath(strDir)) madeDirs.insert(strDir);
  if (CopyFile(strFrom, strTo, FALSE)) {
    dirs.Added(strTo);
  } else {
    CString strFault;
    strFault.Format("cannot copy the side file %s to %s (error %u)", (LPCTSTR)strFrom, (LPCTSTR)strTo,
                    (unsigned)GetLastError());
    ReportStorageFault(strFault);
  }
}

// One import: the context, its side-file directory and the prompt.
class CImport {
 public:
  explicit CImport(CCommonContext& context) : m_context(context), m_strDir(qdcf::FormDirectory(context.m_strDirectory)) {}

  // Writes one folder; TRUE when it was written.
  BOOL ImportFolder(const CString& strKey, CFolderInfo& record);

 private:
  // The plan of a folder: the entries that find a file, in placing order.
  std::vector<PlannedEntry> Plan(const CItemFolderDisk::CShownFiles& shown, CFolderInfo& record);
  // Writes the plan; the items written and the old rows' ids go to the
  // out values for the side files.
  void Write(CItemFolderDisk& folder, const CItemFolderDisk::CShownFiles& shown,
             const std::vector<PlannedEntry>& plan, BOOL bReplace,
             std::vector<std::pair<CItemFile*, LONG>>& placed, std::vector<long>& oldIDs);

  CCommonContext& m_context;
  CString m_strDir;                  // the form directory; empty: no side file is read
  qdcf::CComDBPrompt m_prompt;
  qdcf::CDirCache m_dirs;            // the form's and the catalogues' side-file directories
  std::set<CString> m_madeDirs;      // the side-file directories made
  LONG m_lAskAgain = 1;
  int m_nLastAnswer = 0;
};

std::vector<PlannedEntry> CImport::Plan(const CItemFolderDisk::CShownFiles& shown, CFolderInfo& record) {
  std::vector<PlannedEntry> plan;
  std::set<CString> names;  // each name once per folder
  auto usable = [&](CFileInfo* pFile) {
    if (pFile->m_lSideFile == -1) return false;
    if (names.count(pFile->m_strFileName) != 0 || shown.Find(pFile->m_strFileName) == NULL) return false;
    names.insert(pFile->m_strFileName);
    return true;
  };
  for (CObject* pObject : RecordsInOrder(*record.m_pMapItems)) {
    PlannedEntry entry;
    if (pObject->IsKindOf(RUNTIME_CLASS(CFileInfo))) {
      if (!usable((CFileInfo*)pObject)) continue;
      entry.pFile = (CFileInfo*)pObject;
    } else {
      for (CFileInfo* pPage : PagesInOrder(*(CStackInfo*)pObject))
        if (usable(pPage)) entry.pages.push_back(pPage);
      if (entry.pages.empty()) continue;
      // A lone page found is a plain file.
      if (entry.pages.size() == 1) {
        entry.pFile = entry.pages.front();
        entry.pages.clear();
      }
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

void CImport::Write(CItemFolderDisk& folder, const CItemFolderDisk::CShownFiles& shown,
                    const std::vector<PlannedEntry>& plan, BOOL bReplace,
                    std::vector<std::pair<CItemFile*, LONG>>& placed, std::vector<long>& oldIDs) {
  if (bReplace) folder.ClearAllRows(oldIDs);
  CValueRows values(*folder.GetDBManager());
  long lPosition = 0;
  for (const PlannedEntry& entry : plan) {
    if (entry.pFile != NULL) {
      CItemFile* pItem = folder.FindOrAddFile(entry.pFile->m_strFileName, lPosition, shown);
      if (pItem == NULL) continue;
      placed.emplace_back(pItem, entry.pFile->m_lSideFile);
      ApplyValues(values, pItem, *entry.pFile);
      ++lPosition;
      continue;
    }
    std::vector<CItemFile*> pages;
    std::vector<CFileInfo*> records;
    for (CFileInfo* pPage : entry.pages) {
      CItemFile* pItem = folder.FindOrAddFile(pPage->m_strFileName, lPosition, shown);
      if (pItem == NULL) continue;
      placed.emplace_back(pItem, pPage->m_lSideFile);
      ApplyValues(values, pItem, *pPage);
      pages.push_back(pItem);
    }
    if (pages.empty()) continue;
    if (pages.size() >= 2) {
      for (size_t k = 0; k < pages.size(); ++k) {
        pages[k]->SetStackIndex((long)k);
        pages[k]->SetDataType(k == 0 ? 3 : 2);
      }
    }
    ++lPosition;
  }
}

BOOL CImport::ImportFolder(const CString& strKey, CFolderInfo& record) {
  if (record.m_pMapItems == NULL) return FALSE;
  const CString strPath = FolderPathOf(strKey, *record.m_pMapItems);
  if (strPath.IsEmpty() || !_IsDirectory(strPath) || _IsCategoryFolder(strPath) || _IsFtpFolderEx(strPath)) {
    Log("not a disk folder : CImport::ImportFolder()");
    return FALSE;
  }
  CDBManager* pManager = GetDBManagerByPath(strPath, FALSE);
  if (pManager == NULL || !pManager->IsUsable()) return FALSE;
  // The folder object is built without touching the catalogue first, so
  // that a folder with nothing to place is left as it is. One directory
  // search serves the plan and the placing.
  const CItemFolderDisk::CShownFiles shown(strPath);
  const std::vector<PlannedEntry> plan = Plan(shown, record);
  if (plan.empty()) {
    Log("no file of the folder found : CImport::ImportFolder()");
    return FALSE;
  }
  // The catalogue that serves the folder is the one whose data would be
  // replaced, so it is the one asked about.
  const BOOL bReplace = pManager->IsFolderCatalogued(strPath);
  if (bReplace) {
    CString strAsked(strPath);
    if (m_lAskAgain == 1 && m_prompt.IsAvailable()) m_nLastAnswer = m_prompt.Ask(strAsked, m_lAskAgain);
    if (m_nLastAnswer == 0) {
      Log("nLastAnswer == 0 : CImport::ImportFolder()");
      return FALSE;
    }
  }
  if (pManager->m_bReadOnly) throw new CADOException(CADOException::kReadOnly);

  std::vector<std::pair<CItemFile*, LONG>> placed;
  std::vector<long> oldIDs;
  struct SideFiles {
    CString strAnnotation, strWave;  // the item's side files
    LONG lNumber;                    // the record's side-file number
  };
  std::vector<SideFiles> sides;
  CItemFolder* pFolder = NULL;
  auto release = [&]() {
    for (auto& p : placed) delete p.first;
    placed.clear();
    CDBManager::DeleteFolderItem(pFolder);
    pFolder = NULL;
  };
  try {
    CADOTransaction trans(*pManager->m_pFileInfo);
    trans.Begin();
    if (!pManager->MakeFolder(strPath, pFolder) || pFolder == NULL) {
      release();
      return FALSE;
    }
    CItemFolderDisk* pDisk = dynamic_cast<CItemFolderDisk*>(pFolder);
    if (pDisk == NULL) {
      release();
      return FALSE;
    }
    {
      CFolderEditScope scope(*pDisk);
      pManager->m_pFolderInfo->MarkFolderLive(strPath);
      Write(*pDisk, shown, plan, bReplace, placed, oldIDs);
      // The values went in through a recordset of the import's own: the
      // manager's reads them afresh at its next use.
      if (pManager->m_pPropertyInfo->IsOpen()) pManager->m_pPropertyInfo->Close();
      // The property lists are saved with the rows, inside the transaction;
      // the side files' places are kept for after it.
      for (auto& p : placed) {
        if (p.second != -1) sides.push_back({p.first->GetAnnotation(), p.first->GetWave(), p.second});
        delete p.first;
        p.first = NULL;
      }
      placed.clear();
    }
    trans.Commit();
  } catch (...) {
    release();
    throw;
  }
  // After the commit: the old rows' side files go, the form's come.
  for (long lFileID : oldIDs) {
    for (const char* pszKind : {"ANNODB", "WAVEDB", "DATDB"}) {
      const CString strSide = pManager->GetSideFilePath(pszKind, lFileID);
      if (m_dirs.MayExist(strSide)) DeleteFile(strSide);
    }
  }
  if (!m_strDir.IsEmpty()) {
    for (const SideFiles& side : sides) {
      CopySideFile(m_dirs, m_madeDirs, qdcf::FormSideFile(m_strDir, side.lNumber, FALSE), side.strAnnotation);
      CopySideFile(m_dirs, m_madeDirs, qdcf::FormSideFile(m_strDir, side.lNumber, TRUE), side.strWave);
    }
  }
  release();
  return TRUE;
}

}  // namespace

extern "C" QDDB_API long QDDB_ConvertFromCommon(CCommonContext& context) {
  Log("Begin: QDDB_ConvertFromCommon()");
  CString strMainDir;
  if (GetQDFilePath(0, strMainDir)) {
    const CString strMainFile = strMainDir + "\\QD70.mdb";
    const CString strTemplate = FindCatalogueTemplate();
    if (!_IsFileExist(strMainFile) && !strTemplate.IsEmpty()) CopyFile(strTemplate, strMainFile, TRUE);
  }
  if (GetDefaultDBManager() == NULL) {
    Log("no default catalogue : QDDB_ConvertFromCommon()");
    return 0;
  }
  qdcf::CManagersMade made;
  CImport job(context);
  long lResult = 0;
  POSITION pos = context.m_mapFolder.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    context.m_mapFolder.GetNextAssoc(pos, strKey, pValue);
    if (pValue == NULL || !pValue->IsKindOf(RUNTIME_CLASS(CFolderInfo))) continue;
    if (job.ImportFolder(strKey, *(CFolderInfo*)pValue)) lResult = 1;
  }
  made.Release();
  Log("End: QDDB_ConvertFromCommon()\r\n");
  return lResult;
}
