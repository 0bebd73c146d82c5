// CItemFolderDisk: the folder item of a directory (see ItemFolderDisk.h).
// In this file: the directory and time helpers (with the lookups that tell
// case twins apart); construction; the load and its reconcile with the
// directory, one write transaction (UpdateFolder, ReconcileRows,
// AddNewDiskFiles, LoadNewFolder); the lookups by name and LoadFileItem;
// the folder's properties. The editing operations (removing items among
// them, and the sort type) are in ItemFolderDiskEdit.cpp.
#include "items/ItemFolderDisk.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "foundation/ADOTransaction.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "items/FolderEdit.h"
#include "items/ItemFile.h"
#include "items/ItemFileStack.h"
#include "items/PropertyList.h"
#include "platform/base/CaseFold.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/Files.h"
#include "platform/win32/FindFile.h"

// One entry of the folder's directory, as the load needs it.
struct CItemFolderDisk::DiskEntry {
  CString strName;
  DWORD dwAttributes;
  DWORD nSizeLow;
  FILETIME ftCreation;
  FILETIME ftLastWrite;
};

namespace {

using DiskEntry = CItemFolderDisk::DiskEntry;

// The folder's rows in display order. Only the folder id, a number, is
// formatted into the text.
constexpr char kFolderRowsSql[] =
    "SELECT * FROM [file_info] WHERE [folder_id] = %d ORDER BY [current_index] , [stack_index]";

CString KeyOf(long lIndex) {
  CString strKey;
  strKey.Format("%d", (int)lIndex);
  return strKey;
}

// A file time as the local date-time the catalogue stores; invalid when it
// cannot be converted. The one conversion of the load, so that the times
// the scans store and the times LoadFileItem compares agree.
COleDateTime OleTimeOf(const FILETIME& ft) {
  FILETIME ftLocal;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st)) {
    COleDateTime dt;
    dt.SetStatus(COleDateTime::invalid);
    return dt;
  }
  return COleDateTime(st);
}

BOOL SameTime(const COleDateTime& a, const COleDateTime& b) {
  return a.GetStatus() == b.GetStatus() && (DATE)a == (DATE)b;
}

// True for an entry that is a file the folder may hold: not a directory,
// and not a FIFO, socket or device node (the search marks those as
// devices; a link counts as what it leads to). Nothing else is ever
// catalogued or opened.
bool IsFileEntry(DWORD dwAttributes) {
  return (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The entries of a directory in the order the system gives them, without
// "." and "..".
std::vector<DiskEntry> ListDirectory(const CString& strDir) {
  std::vector<DiskEntry> entries;
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strDir + "\\*.*", &fd);
  if (hFind == INVALID_HANDLE_VALUE) return entries;
  do {
    const CString strName(fd.cFileName);
    if (strName == "." || strName == "..") continue;
    entries.push_back({strName, fd.dwFileAttributes, fd.nFileSizeLow, fd.ftCreationTime,
                       fd.ftLastWriteTime});
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
  return entries;
}

// The files of one directory listing, found by name as the file system
// finds them: the name as written first, else ignoring letter case. One
// listing serves the whole load: looking each row's file up on its own
// would resolve its path, stat it and read its attributes a second time.
//
// On a case-sensitive file system two files may differ in letter case
// only (A.jpg and a.jpg). A row finds its file by its exact name; the
// fallback ignoring case is for a file renamed in letter case only, and
// never takes an entry that a row of the folder names exactly: that entry
// is its own row's file, its twin's row has lost its file.
class DiskListing {
 public:
  explicit DiskListing(std::vector<DiskEntry> entries) : m_entries(std::move(entries)) {
    m_exact.reserve(m_entries.size());
    m_folded.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (!IsFileEntry(m_entries[i].dwAttributes)) continue;
      m_exact.emplace(m_entries[i].strName.str(), i);
      m_folded[qd::FoldCase(m_entries[i].strName.str())].push_back(i);
    }
  }
  // The file's entry, or none (a directory, FIFO, socket or device of that
  // name is no file). rowNames() gives the exact names of the folder's
  // rows; it is asked only when the name has no entry of its own, so a
  // folder without case differences never builds it.
  template <class RowNames>
  const DiskEntry* Find(const CString& strName, RowNames rowNames) const {
    auto it = m_exact.find(strName.str());
    if (it != m_exact.end()) return &m_entries[it->second];
    auto itFolded = m_folded.find(qd::FoldCase(strName.str()));
    if (itFolded == m_folded.end()) return nullptr;
    for (size_t i : itFolded->second)
      if (rowNames().count(m_entries[i].strName.str()) == 0) return &m_entries[i];
    return nullptr;
  }
  std::vector<DiskEntry>& Entries() { return m_entries; }

 private:
  std::vector<DiskEntry> m_entries;
  std::unordered_map<std::string, size_t> m_exact;                // name as stored -> entry
  std::unordered_map<std::string, std::vector<size_t>> m_folded;  // folded name -> entries, listing order
};

// The exact names of the recordset's visible rows; the cursor is back on
// the row it stood on.
std::unordered_set<std::string> RowNamesOf(CADORecordsetFileInfo* pRs) {
  std::unordered_set<std::string> names;
  const long nPos = pRs->GetAbsolutePosition();
  const long nRows = pRs->GetRecordCount();
  for (long n = 1; n <= nRows; ++n) {
    if (!pRs->SetAbsolutePosition(n)) continue;
    CString strName;
    pRs->GetFieldValue("file_name", strName);
    names.insert(strName.str());
  }
  if (nPos >= 1 && pRs->SetAbsolutePosition(nPos)) pRs->ExchangeFields(TRUE);
  return names;
}

// TRUE when the folder holds a file of exactly that name (not one that
// differs in letter case only, which a lookup of the name would find too).
BOOL HasFileNamedExactly(const CString& strFolder, const CString& strName) {
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strFolder + "\\" + strName, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && strName == CString(fd.cFileName);
}

// The directory entry of one file; FALSE when there is no file of that
// path (a directory, FIFO, socket or device of that name is no file).
BOOL FindFileEntry(const CString& strFull, WIN32_FIND_DATA& fd) {
  HANDLE hFind = FindFirstFile(strFull, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return IsFileEntry(fd.dwFileAttributes);
}

// The directory entry of one file with its creation and last-write times
// as the rows keep them; FALSE as FindFileEntry.
BOOL FindFileTimes(const CString& strFull, WIN32_FIND_DATA& fd, COleDateTime& dtCreate, COleDateTime& dtModify) {
  if (!FindFileEntry(strFull, fd)) return FALSE;
  dtCreate = OleTimeOf(fd.ftCreationTime);
  dtModify = OleTimeOf(fd.ftLastWriteTime);
  return TRUE;
}

// The id of the path in the default catalogue, under which the thumbnail
// cache files the folder's thumbnails: the default manager's row of the
// path, made when missing. -1 without a default catalogue, or when the
// default manager is not the one of the product's data directory.
long LocalFolderIDOf(const CString& strPath) {
  CString strFolder = strPath;
  DelLastBackslash(strFolder);
  CDBManager* pDefault = GetDefaultDBManager();
  if (pDefault == NULL || !pDefault->IsUsable()) return -1;
  CString strData;
  if (!GetQDFilePath(0, strData)) return -1;
  if (pDefault->m_strDBFile.CompareNoCase(strData + "\\QD70.mdb") != 0) return -1;
  short nSortType = 0;
  try {
    return pDefault->m_pFolderInfo->FindOrAddFolder(strFolder, nSortType, TRUE);
  } catch (CException* e) {
    // Reported by the folder table already; the folder shows without an id
    // for its thumbnails rather than not at all.
    e->Delete();
    return -1;
  }
}

// A bucket count for a map about to hold n entries: a prime a little above
// n, so chains stay short (the map never grows its table by itself).
UINT BucketsFor(long n) {
  UINT nTarget = (UINT)std::max(17L, n + n / 4);
  for (;; ++nTarget) {
    bool bPrime = nTarget > 1;
    for (UINT d = 2; bPrime && d * d <= nTarget; ++d) bPrime = (nTarget % d) != 0;
    if (bPrime) return nTarget;
  }
}

}  // namespace

// ---- Construction -----------------------------------------------------------------

CItemFolderDisk::CItemFolderDisk(CDBManager* pManager, const CString& strPath, long lFolderID,
                                 short nSortType, CWnd* pUpdateWnd)
    : m_strFolderPath(strPath) {
  DelLastBackslash(m_strFolderPath);
  m_pDBManager = pManager;
  m_lFolderID = lFolderID;
  m_nSortType = nSortType;
  m_pUpdateWnd = pUpdateWnd;
  m_lLocalFolderID = LocalFolderIDOf(m_strFolderPath);
  if (pManager == NULL || !pManager->IsUsable()) return;
  // Made unopened; it opens on the folder's rows alone when first used (the
  // load reads them anyway): the view filtering the whole table would give,
  // without reading every folder's rows, and without reading the folder's
  // twice when the load follows at once.
  m_pFileInfo = new CADORecordsetFileInfo(pManager->m_pDB, pManager->m_bReadOnly, -1);
}

CItemFolderDisk::~CItemFolderDisk() {
  // The items go first: none may outlive the recordset it writes through.
  FreeFolderList();
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
}

void CItemFolderDisk::ShowFolderRows() {
  CString strSql;
  strSql.Format(kFolderRowsSql, (int)m_lFolderID);
  m_pFileInfo->Open(strSql);
}

// ---- Plain overrides --------------------------------------------------------------------

CString CItemFolderDisk::GetFolderPath() { return m_strFolderPath; }

BOOL CItemFolderDisk::IsNewFolder() {
  if (m_pFileInfo == NULL) return TRUE;
  if (!m_pFileInfo->IsOpen()) ShowFolderRows();
  return m_pFileInfo->GetRecordCount() == 0;
}

CPropertyInfo* CItemFolderDisk::GetPropertyInfo(long lKeywordID) {
  CPropertyList* pList = EnsurePropertyList();
  return pList ? pList->FindOrAdd(lKeywordID) : NULL;
}

// ---- The load -----------------------------------------------------------------------------

void CItemFolderDisk::UpdateFolder(BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly) {
  if (m_pFileInfo == NULL) return;
  CPtrList dropLater(10);  // items removed through DeleteItem once the load is done
  if (bReload) {
    FreeFolderList();
    // Listed before the write lock is taken: on a slow share the listing is
    // much of a load's time, which other processes need not wait for.
    std::vector<DiskEntry> entries = ListDirectory(m_strFolderPath);
    CADORecordsetFileInfo* pRs = m_pFileInfo;
    CSingleLock lock(&pRs->m_cs, TRUE);
    // The load and its reconcile are one write transaction that takes the
    // write lock before the rows are read: another process (or another
    // connection of this one) loading the same folder waits here, then
    // finds the rows the first one added instead of adding them again. A
    // read-only catalogue writes nothing and takes no lock.
    CADOTransaction trans(*pRs);
    try {
      if (!pRs->IsReadOnly()) trans.Begin();
      // Whatever view an earlier operation left, the load walks the
      // folder's own rows, freshly read and in display order.
      ShowFolderRows();
      if (IsNewFolder() && bScan) {
        LoadNewFolder(entries);
      } else {
        ReconcileRows(bCheck, bScan, bRowsOnly, std::move(entries), dropLater);
      }
      trans.Commit();
    } catch (...) {
      // Nothing of a failed load stays: its items could stand for rows the
      // rollback takes back, or for places it renumbers.
      trans.Rollback();
      FreeFolderList();
      throw;
    }
  }
  if (!dropLater.IsEmpty()) DeleteItem(&dropLater);
}

void CItemFolderDisk::ReconcileRows(BOOL bCheck, BOOL bScan, BOOL bRowsOnly, std::vector<DiskEntry> entries,
                                    CPtrList& dropLater) {
  DiskListing listing(std::move(entries));
  CADORecordsetFileInfo* pRs = m_pFileInfo;
  const long lRows = pRs->GetRecordCount();
  m_mapItemFile.InitHashTable(BucketsFor(lRows));
  // The directory entries the rows stand for, by their exact names: the
  // scan adds the others.
  NameCounts names;
  if (bScan) names.reserve((size_t)lRows);
  std::optional<std::unordered_set<std::string>> rowNames;
  auto allRowNames = [&]() -> const std::unordered_set<std::string>& {
    if (!rowNames) rowNames = RowNamesOf(pRs);
    return *rowNames;
  };
  long lHighest = -1;
  const BOOL bReadOnly = pRs->IsReadOnly();
  if (!pRs->IsEOF()) pRs->MoveFirst();
  while (!pRs->IsEOF()) {
    const CString strName = pRs->file_name;
    const long lIndex = pRs->current_index;
    const DiskEntry* pDisk = listing.Find(strName, allRowNames);
    const BOOL bExists = pDisk != nullptr;
    const BOOL bLeaves = (bCheck && !bExists) || lIndex == -1 || IsSupportFormat(strName) == 0;
    if (bLeaves && lIndex >= 0 && !bReadOnly && (pRs->stack_index >= 0 || GetItemFile(lIndex) != NULL)) {
      // A page of a stack. Taking its row out here would take every
      // page of its place out of the order, pages already loaded
      // included, and the next place would then be stacked onto them.
      // It is loaded and dropped with the hidden files instead, which
      // takes out this page alone.
      CItemFile* pItem = new CItemFile(this, pRs, m_strFolderPath, m_pUpdateWnd);
      InsertKeepingCursor(pItem);
      dropLater.AddTail(pItem);
      lHighest = std::max(lHighest, lIndex);
      pRs->MoveNext();
      continue;
    }
    if (bLeaves) {
      pRs->Delete();
      pRs->MoveNext();
      continue;
    }
    CItemFile* pItem = new CItemFile(this, pRs, m_strFolderPath, m_pUpdateWnd);
    if (bExists && (pDisk->dwAttributes & FILE_ATTRIBUTE_HIDDEN)) dropLater.AddTail(pItem);
    InsertKeepingCursor(pItem);
    lHighest = std::max(lHighest, pItem->GetCurrentIndex());
    if (bScan && bExists) ++names[pDisk->strName.str()];
    pRs->MoveNext();
  }
  if (bScan) AddNewDiskFiles(names, bRowsOnly, lHighest + 1, listing.Entries());
}

void CItemFolderDisk::InsertKeepingCursor(CItemFile* pItem) {
  CObject* pHeld = NULL;
  const BOOL bStacks = m_mapItemFile.Lookup(KeyOf(pItem->GetCurrentIndex()), pHeld);
  if (!bStacks) {
    InsertItem(pItem);
    return;
  }
  // Stacking writes the pages' rows, and every write positions the
  // recordset on its row; the walk goes on from the row it stood on.
  m_pFileInfo->SetBookmark();
  InsertItem(pItem);
  m_pFileInfo->GoBookmark();
}

void CItemFolderDisk::AddNewDiskFiles(NameCounts& names, BOOL bRowsOnly, long lNext,
                                      std::vector<DiskEntry>& entries) {
  // New files are numbered after the highest place in use, not after the
  // number of entries: with a gap in the stored order, counting would hand
  // out a place that a file already holds and stack the two.
  lNext = std::max(lNext, GetHighestPlace() + 1);
  // Every file of the listing by its exact name: a row of a new file's name
  // in other letter case is its case twin's when the twin is listed too.
  std::unordered_set<std::string> listed;
  listed.reserve(entries.size());
  for (const DiskEntry& entry : entries)
    if (!(entry.dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) listed.insert(entry.strName.str());
  std::vector<DiskEntry> added;
  for (DiskEntry& entry : entries) {
    if (!IsFileEntry(entry.dwAttributes) || (entry.dwAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    auto it = names.find(entry.strName.str());
    if (it != names.end() && it->second > 0) {
      --it->second;
      continue;
    }
    if (IsSupportFormat(m_strFolderPath + "\\" + entry.strName) == 0) continue;
    added.push_back(std::move(entry));
  }
  if (added.empty()) return;

  CADORecordsetFileInfo* pRs = m_pFileInfo;
  CSingleLock lock(&pRs->m_cs, TRUE);
  std::vector<CItemFile*> made;
  made.reserve(bRowsOnly ? 0 : added.size());
  if (!bRowsOnly && GetFileCount() == 0) m_mapItemFile.InitHashTable(BucketsFor((long)added.size()));
  // One transaction for all the rows: one journal sync instead of one per
  // file (inside the load's own transaction it is a save point). A failure
  // takes every row of the scan back, and the items made on them with it,
  // so no item stands for a row that is not there.
  // Only a folder that had rows can hold a removed row of a file's name.
  const BOOL bMayReuse = pRs->GetRecordCount() > 0;
  CADOTransaction trans(*pRs);
  try {
    trans.Begin();
    for (const DiskEntry& entry : added) {
      const COleDateTime dtCreate = OleTimeOf(entry.ftCreation);
      const COleDateTime dtModify = OleTimeOf(entry.ftLastWrite);
      // A row of that name out of the order belonged to an earlier file
      // when the creation time differs; its side files go with it.
      BOOL bStale = FALSE;
      // In a folder without rows before the scan, a row of the name in
      // other letter case is one the scan just added: the twin's.
      BOOL bExactName = !bMayReuse;
      if (bMayReuse && pRs->FindFileName(entry.strName)) {
        if (pRs->file_name != entry.strName && listed.count(pRs->file_name.str()) != 0)
          bExactName = TRUE;
        else if (pRs->current_index == -1)
          bStale = !SameTime(pRs->create_time, dtCreate);
      }
      if (!pRs->AddOrUpdateFile(m_lFolderID, entry.strName, (long)entry.nSizeLow, dtCreate, dtModify,
                                lNext, bExactName)) {
        continue;
      }
      ++lNext;
      if (bRowsOnly) {
        if (bStale) {
          CItemFile row(this, pRs, m_strFolderPath, NULL);
          RemoveStaleSideFiles(&row);
        }
        continue;
      }
      CItemFile* pItem = new CItemFile(this, pRs, m_strFolderPath, m_pUpdateWnd);
      if (bStale) RemoveStaleSideFiles(pItem);
      InsertItem(pItem);
      made.push_back(pItem);
    }
    trans.Commit();
  } catch (...) {
    // The rollback (or the failed commit) also reads the cache again, which
    // still held the rows that are gone now.
    trans.Rollback();
    for (CItemFile* pItem : made) {
      const CString strKey = KeyOf(pItem->GetCurrentIndex());
      CObject* pEntry = NULL;
      if (m_mapItemFile.Lookup(strKey, pEntry) && pEntry == pItem) m_mapItemFile.RemoveKey(strKey);
      delete pItem;
    }
    throw;
  }
}

void CItemFolderDisk::LoadNewFolder(std::vector<DiskEntry>& entries) {
  NameCounts none;
  try {
    AddNewDiskFiles(none, FALSE, 0, entries);
  } catch (...) {
    // Nothing of the first load stays half made.
    FreeFolderList();
    throw;
  }
}

// ---- Lookups by name ------------------------------------------------------------------------

namespace {

// The item of the name among the map's plain items and the pages of its
// stacks: the one of exactly that name, else one whose name differs in
// letter case only, unless the two are case twins in strFolder (then the
// name has no item yet). pEntry receives the map entry holding it.
CItemFile* FindByName(CMapStringToOb& map, const CString& strFolder, const CString& strName,
                      CItemFile** ppEntry) {
  CItemFile* pFolded = NULL;
  CItemFile* pFoldedEntry = NULL;
  auto consider = [&](CItemFile* pItem, CItemFile* pEntry) {
    const CString strItemName = pItem->GetFileName();
    if (strItemName == strName) {
      *ppEntry = pEntry;
      return true;
    }
    if (pFolded == NULL && strItemName.CompareNoCase(strName) == 0) {
      pFolded = pItem;
      pFoldedEntry = pEntry;
    }
    return false;
  };
  if (CItemFile* pExact = qd::folderedit::FindFile(map, consider)) return pExact;
  if (pFolded == NULL || CItemFolderDisk::AreCaseTwins(strFolder, strName, pFolded->GetFileName())) return NULL;
  *ppEntry = pFoldedEntry;
  return pFolded;
}

}  // namespace

std::unordered_map<std::string, CItemFile*> CItemFolderDisk::ItemsByName() {
  std::unordered_map<std::string, CItemFile*> items;
  items.reserve((size_t)m_mapItemFile.GetCount());
  qd::folderedit::FindFile(m_mapItemFile, [&](CItemFile* pItem, CItemFile*) {
    items.emplace(pItem->GetFileName().str(), pItem);
    return false;
  });
  return items;
}

BOOL CItemFolderDisk::AreCaseTwins(const CString& strFolder, const CString& strName, const CString& strOther) {
  return strName != strOther && HasFileNamedExactly(strFolder, strName) && HasFileNamedExactly(strFolder, strOther);
}

CItemFile* CItemFolderDisk::GetItemFile(const CString& strFileName, BOOL bAdd) {
  if (strFileName.IsEmpty()) return NULL;
  CItemFile* pEntry = NULL;
  if (CItemFile* pItem = FindByName(m_mapItemFile, m_strFolderPath, strFileName, &pEntry)) return pItem;
  return bAdd ? LoadFileItem(strFileName) : NULL;
}

CItemFile* CItemFolderDisk::GetItemFileDirect(const CString& strFileName, BOOL bAdd) {
  if (strFileName.IsEmpty()) return NULL;
  CItemFile* pEntry = NULL;
  if (FindByName(m_mapItemFile, m_strFolderPath, strFileName, &pEntry) != NULL) return pEntry;
  if (!bAdd) return NULL;
  CItemFile* pItem = LoadFileItem(strFileName);
  if (pItem == NULL) return NULL;
  // The new item may have joined a stack at its place.
  CItemFile* pAtPlace = CItemFolder::GetItemFile(pItem->GetCurrentIndex());
  return (pAtPlace != NULL && pAtPlace->GetDataType() == 1) ? pAtPlace : pItem;
}

void CItemFolderDisk::AddFile(CStringList* pNames) {
  if (pNames == NULL) return;
  POSITION pos = pNames->GetHeadPosition();
  while (pos != NULL) LoadFileItem(pNames->GetNext(pos));
}

CItemFile* CItemFolderDisk::LoadFileItem(const CString& strFileName) {
  if (m_pFileInfo == NULL || strFileName.IsEmpty()) return NULL;
  // A file the folder already holds keeps its one item: a second item on
  // the same row would be stacked onto the first at their common place.
  CItemFile* pEntry = NULL;
  if (CItemFile* pHeld = FindByName(m_mapItemFile, m_strFolderPath, strFileName, &pEntry)) return pHeld;
  WIN32_FIND_DATA fd;
  COleDateTime dtCreate, dtModify;
  if (!FindFileTimes(m_strFolderPath + "\\" + strFileName, fd, dtCreate, dtModify)) return NULL;

  CADORecordsetFileInfo* pRs = m_pFileInfo;
  CSingleLock lock(&pRs->m_cs, TRUE);
  // The write lock first, then the folder's rows as they are now, so a row
  // that another recordset or process added is found rather than added
  // twice. The view stays the folder's: every item of the folder finds its
  // own row through it afterwards.
  CADOTransaction trans(*pRs);
  CItemFile* pItem = NULL;
  try {
    if (!pRs->IsReadOnly()) trans.Begin();
    if (pRs->IsOpen()) {
      pRs->Requery();
    } else {
      ShowFolderRows();
    }
    BOOL bStale = FALSE;
    BOOL bInOrder = FALSE;
    BOOL bExactName = FALSE;
    if (pRs->FindFileName(strFileName)) {
      if (pRs->file_name != strFileName && AreCaseTwins(m_strFolderPath, strFileName, pRs->file_name)) {
        // The row of the name in other letter case is the twin's.
        bExactName = TRUE;
      } else if (pRs->current_index == -1) {
        bStale = !SameTime(pRs->create_time, dtCreate);
      } else {
        bInOrder = TRUE;
      }
    }
    if (!bInOrder) {
      // The end of the order: one past the highest place of the folder's
      // rows (the view is sorted by place, so the last row holds it).
      long lNext = 0;
      if (pRs->GetRecordCount() > 0) {
        pRs->MoveLast();
        lNext = std::max(0L, pRs->current_index + 1);
      }
      lNext = std::max(lNext, GetHighestPlace() + 1);
      if (!pRs->AddOrUpdateFile(m_lFolderID, strFileName, (long)fd.nFileSizeLow, dtCreate, dtModify, lNext,
                                bExactName)) {
        return NULL;
      }
      // AddOrUpdateFile leaves the cursor on the re-used row, or on the new
      // last row; make sure it is the row of the name.
      if (pRs->file_name.CompareNoCase(strFileName) != 0 && !pRs->FindFileName(strFileName)) return NULL;
    }
    trans.Commit();
    pItem = new CItemFile(this, pRs, m_strFolderPath, m_pUpdateWnd);
    if (bStale) RemoveStaleSideFiles(pItem);
  } catch (...) {
    trans.Rollback();
    throw;
  }
  InsertItem(pItem);
  return pItem;
}

void CItemFolderDisk::RemoveStaleSideFiles(CItemFile* pItem) {
  const CString strAnnotation = pItem->GetAnnotation();
  const CString strOcr = pItem->GetOcr();
  const CString strWave = pItem->GetWave();
  auto removeIfThere = [](const CString& strPath) {
    if (!strPath.IsEmpty() && _IsFileExist(strPath)) ::DeleteFile(strPath);
  };
  removeIfThere(strAnnotation);
  removeIfThere(strOcr);
  removeIfThere(strWave);
  const CString strFile = pItem->GetFullPathFileName();
  if (IMGO_IsValidMultiTiffFile(strFile)) {
    const int nPages = IMGO_GetImagePageCount(strFile);
    for (int p = 1; p < nPages; ++p) {
      removeIfThere(CItemFile::GetPageSideFile(strAnnotation, p));
      removeIfThere(CItemFile::GetPageSideFile(strOcr, p));
      if (!strWave.IsEmpty()) removeIfThere(CItemFile::GetPageSideFile(strWave, p));
    }
  }
}

// ---- The conversion from the common form -----------------------------------------

namespace {

// The name checks of ShowsFile: a bare valid file name.
BOOL IsBareFileName(const CString& strFileName) {
  if (strFileName.IsEmpty() || !_IsValidFileName(strFileName)) return FALSE;
  return strFileName.Find('\\') < 0 && strFileName.Find('/') < 0 && strFileName.Find(':') < 0;
}

// The file checks of ShowsFile on the entry found for the name: the name
// itself (not a wildcard match), a file, not hidden, of a format shown.
BOOL ShowsEntry(const CString& strFolder, const CString& strFileName, const CString& strFound, DWORD dwAttributes) {
  if (!IsFileEntry(dwAttributes) || strFound.CompareNoCase(strFileName) != 0) return FALSE;
  if (dwAttributes & FILE_ATTRIBUTE_HIDDEN) return FALSE;
  return ::IsSupportFormat(strFolder + "\\" + strFileName) != 0;
}

}  // namespace

BOOL CItemFolderDisk::ShowsFile(const CString& strFolder, const CString& strFileName) {
  if (!IsBareFileName(strFileName)) return FALSE;
  WIN32_FIND_DATA fd;
  if (!FindFileEntry(strFolder + "\\" + strFileName, fd)) return FALSE;
  return ShowsEntry(strFolder, strFileName, fd.cFileName, fd.dwFileAttributes);
}

CItemFolderDisk::CShownFiles::CShownFiles(const CString& strFolder)
    : m_strFolder(strFolder), m_entries(ListDirectory(strFolder)) {
  m_exact.reserve(m_entries.size());
  m_folded.reserve(m_entries.size());
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const std::string& name = m_entries[i].strName.str();
    m_exact.emplace(name, i);
    auto [it, bNew] = m_folded.emplace(qd::FoldCase(name), i);
    if (!bNew && name < m_entries[it->second].strName.str()) it->second = i;
  }
}

CItemFolderDisk::CShownFiles::~CShownFiles() = default;

const DiskEntry* CItemFolderDisk::CShownFiles::Find(const CString& strFileName) const {
  if (!IsBareFileName(strFileName)) return NULL;
  auto it = m_exact.find(strFileName.str());
  if (it == m_exact.end()) {
    it = m_folded.find(qd::FoldCase(strFileName.str()));
    if (it == m_folded.end()) return NULL;
  }
  const DiskEntry& entry = m_entries[it->second];
  return ShowsEntry(m_strFolder, strFileName, entry.strName, entry.dwAttributes) ? &entry : NULL;
}

const CString& CItemFolderDisk::CShownFiles::NameOf(const DiskEntry& entry) { return entry.strName; }

CItemFile* CItemFolderDisk::FindOrAddFile(const CString& strFileName, long lPosition) {
  if (m_pFileInfo == NULL || lPosition < 0 || !IsBareFileName(strFileName)) return NULL;
  WIN32_FIND_DATA fd;
  if (!FindFileEntry(m_strFolderPath + "\\" + strFileName, fd) ||
      !ShowsEntry(m_strFolderPath, strFileName, fd.cFileName, fd.dwFileAttributes)) {
    return NULL;
  }
  return PlaceFile(strFileName, lPosition, {fd.cFileName, fd.dwFileAttributes, fd.nFileSizeLow, fd.ftCreationTime,
                                            fd.ftLastWriteTime});
}

CItemFile* CItemFolderDisk::FindOrAddFile(const CString& strFileName, long lPosition, const CShownFiles& shown) {
  if (m_pFileInfo == NULL || lPosition < 0 || shown.GetFolder().CompareNoCase(m_strFolderPath) != 0) return NULL;
  const DiskEntry* pEntry = shown.Find(strFileName);
  return pEntry != NULL ? PlaceFile(strFileName, lPosition, *pEntry) : NULL;
}

CItemFile* CItemFolderDisk::PlaceFile(const CString& strFileName, long lPosition, const DiskEntry& entry) {
  const COleDateTime dtCreate = OleTimeOf(entry.ftCreation);
  const COleDateTime dtModify = OleTimeOf(entry.ftLastWrite);
  CADORecordsetFileInfo* pRs = m_pFileInfo;
  CSingleLock lock(&pRs->m_cs, TRUE);
  if (pRs->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
  if (!pRs->IsOpen()) ShowFolderRows();
  BOOL bExactName = FALSE;
  BOOL bStale = FALSE;
  if (pRs->FindFileName(strFileName)) {
    if (pRs->file_name != strFileName && AreCaseTwins(m_strFolderPath, strFileName, pRs->file_name))
      bExactName = TRUE;
    else
      bStale = !SameTime(pRs->create_time, dtCreate);
  }
  if (!pRs->AddOrUpdateFile(m_lFolderID, strFileName, (long)entry.nSizeLow, dtCreate, dtModify, lPosition,
                            bExactName)) {
    return NULL;
  }
  if (pRs->file_name != strFileName && !pRs->FindFileName(strFileName)) return NULL;
  // A re-used row keeps its stack place unless told otherwise: the caller
  // stacks afresh. A new row has it already.
  if (pRs->stack_index != -1 || pRs->data_type != 0) {
    pRs->Edit();
    pRs->SetFieldValue("stack_index", (long)-1);
    pRs->SetFieldValue("data_type", (int)0);
    if (!pRs->Update()) throw new CADOException((int)qd::db::kErrFail);
    pRs->stack_index = -1;
    pRs->data_type = 0;
  }
  CItemFile* pItem = new CItemFile(this, pRs, m_strFolderPath, NULL);
  // A row of an earlier file of the name keeps no side file of that file.
  if (bStale) RemoveStaleSideFiles(pItem);
  return pItem;
}

void CItemFolderDisk::ClearAllRows(std::vector<long>& fileIDs) {
  if (m_pFileInfo == NULL || m_pDBManager == NULL || !m_pDBManager->IsUsable()) return;
  CADORecordsetFileInfo* pRs = m_pFileInfo;
  CSingleLock lock(&pRs->m_cs, TRUE);
  if (pRs->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
  ShowFolderRows();
  for (pRs->MoveFirst(); !pRs->IsEOF(); pRs->MoveNext()) {
    fileIDs.push_back(pRs->file_id);
    pRs->Edit();
    pRs->SetFieldValue("current_index", (long)-1);
    pRs->SetFieldValue("stack_index", (long)-1);
    pRs->SetFieldValue("data_type", (int)0);
    pRs->SetFieldValue("backup_label", CString());
    if (!pRs->Update()) throw new CADOException((int)qd::db::kErrFail);
  }
  for (long lFileID : fileIDs) m_pDBManager->m_pPropertyInfo->DeleteFileProperties(lFileID);
  ShowFolderRows();
}
