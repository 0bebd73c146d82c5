// CItemFolderDisk: the folder item of a directory (see ItemFolderDisk.h).
// In this file: the directory and time helpers; construction; the load and
// its reconcile with the directory (UpdateFolder, AddNewDiskFiles,
// LoadNewFolder); the lookups by name and LoadFileItem; the folder's
// properties. The editing operations (removing items among them) are in
// ItemFolderDiskEdit.cpp.
#include "items/ItemFolderDisk.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADOTransaction.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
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

std::string FoldedName(const CString& strName) { return qd::FoldCase(strName.str()); }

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
class DiskListing {
 public:
  explicit DiskListing(std::vector<DiskEntry> entries) : m_entries(std::move(entries)) {
    m_exact.reserve(m_entries.size());
    m_folded.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].dwAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      m_exact.emplace(m_entries[i].strName.str(), i);
      m_folded.emplace(qd::FoldCase(m_entries[i].strName.str()), i);
    }
  }
  // The file's entry, or none (a directory of that name is no file).
  const DiskEntry* Find(const CString& strName) const {
    auto it = m_exact.find(strName.str());
    if (it != m_exact.end()) return &m_entries[it->second];
    auto itFolded = m_folded.find(qd::FoldCase(strName.str()));
    return itFolded == m_folded.end() ? nullptr : &m_entries[itFolded->second];
  }
  std::vector<DiskEntry>& Entries() { return m_entries; }

 private:
  std::vector<DiskEntry> m_entries;
  std::unordered_map<std::string, size_t> m_exact;   // name as stored -> entry
  std::unordered_map<std::string, size_t> m_folded;  // folded name -> first such entry
};

// The directory entry of one file; FALSE when there is no file of that
// path (a directory of that name is no file).
BOOL FindFileEntry(const CString& strFull, WIN32_FIND_DATA& fd) {
  HANDLE hFind = FindFirstFile(strFull, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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
    // Whatever view an earlier operation left, the load walks the folder's
    // own rows, freshly read and in display order.
    ShowFolderRows();
    if (IsNewFolder() && bScan) {
      LoadNewFolder();
      return;
    }
    DiskListing listing(ListDirectory(m_strFolderPath));
    const long lRows = m_pFileInfo->GetRecordCount();
    m_mapItemFile.InitHashTable(BucketsFor(lRows));
    NameCounts names;
    if (bScan) names.reserve((size_t)lRows);
    long lHighest = -1;
    {
      CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
      CADORecordsetFileInfo* pRs = m_pFileInfo;
      const BOOL bReadOnly = pRs->IsReadOnly();
      if (!pRs->IsEOF()) pRs->MoveFirst();
      while (!pRs->IsEOF()) {
        const CString strName = pRs->file_name;
        const long lIndex = pRs->current_index;
        const DiskEntry* pDisk = listing.Find(strName);
        const BOOL bExists = pDisk != nullptr;
        const BOOL bLeaves = (bCheck && !bExists) || lIndex == -1 || IsSupportFormat(strName) == 0;
        if (bLeaves && lIndex >= 0 && !bReadOnly &&
            (pRs->stack_index >= 0 || GetItemFile(lIndex) != NULL)) {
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
        if (bScan) ++names[FoldedName(strName)];
        pRs->MoveNext();
      }
    }
    if (bScan) AddNewDiskFiles(names, bRowsOnly, lHighest + 1, listing.Entries());
  }
  if (!dropLater.IsEmpty()) DeleteItem(&dropLater);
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
  std::vector<DiskEntry> added;
  for (DiskEntry& entry : entries) {
    if (entry.dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) continue;
    auto it = names.find(FoldedName(entry.strName));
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
  // file. A failure takes every row of the scan back, and the items made on
  // them with it, so no item stands for a row that is not there.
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
      if (bMayReuse && pRs->FindFileName(entry.strName) && pRs->current_index == -1)
        bStale = !SameTime(pRs->create_time, dtCreate);
      if (!pRs->AddOrUpdateFile(m_lFolderID, entry.strName, (long)entry.nSizeLow, dtCreate, dtModify,
                                lNext)) {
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

void CItemFolderDisk::LoadNewFolder() {
  NameCounts none;
  try {
    std::vector<DiskEntry> entries = ListDirectory(m_strFolderPath);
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
// stacks (ignoring letter case); pEntry receives the map entry holding it.
CItemFile* FindByName(CMapStringToOb& map, const CString& strName, CItemFile** ppEntry) {
  POSITION pos = map.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    map.GetNextAssoc(pos, strKey, pObject);
    CItemFile* pEntry = (CItemFile*)pObject;
    if (pEntry == NULL) continue;
    if (pEntry->GetDataType() == 1) {
      POSITION posPage = pEntry->GetStackHeadPositon();
      while (posPage != NULL) {
        CItemFile* pPage = pEntry->GetStackNext(posPage);
        if (pPage != NULL && pPage->GetFileName().CompareNoCase(strName) == 0) {
          *ppEntry = pEntry;
          return pPage;
        }
      }
    } else if (pEntry->GetFileName().CompareNoCase(strName) == 0) {
      *ppEntry = pEntry;
      return pEntry;
    }
  }
  return NULL;
}

}  // namespace

CItemFile* CItemFolderDisk::GetItemFile(const CString& strFileName, BOOL bAdd) {
  if (strFileName.IsEmpty()) return NULL;
  CItemFile* pEntry = NULL;
  if (CItemFile* pItem = FindByName(m_mapItemFile, strFileName, &pEntry)) return pItem;
  return bAdd ? LoadFileItem(strFileName) : NULL;
}

CItemFile* CItemFolderDisk::GetItemFileDirect(const CString& strFileName, BOOL bAdd) {
  if (strFileName.IsEmpty()) return NULL;
  CItemFile* pEntry = NULL;
  if (FindByName(m_mapItemFile, strFileName, &pEntry) != NULL) return pEntry;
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
  if (CItemFile* pHeld = FindByName(m_mapItemFile, strFileName, &pEntry)) return pHeld;
  WIN32_FIND_DATA fd;
  if (!FindFileEntry(m_strFolderPath + "\\" + strFileName, fd)) return NULL;
  const COleDateTime dtCreate = OleTimeOf(fd.ftCreationTime);
  const COleDateTime dtModify = OleTimeOf(fd.ftLastWriteTime);

  CADORecordsetFileInfo* pRs = m_pFileInfo;
  CSingleLock lock(&pRs->m_cs, TRUE);
  // The folder's rows as they are now, so a row that another recordset
  // added is found rather than added twice. The view stays the folder's:
  // every item of the folder finds its own row through it afterwards.
  if (pRs->IsOpen()) {
    pRs->Requery();
  } else {
    ShowFolderRows();
  }
  BOOL bStale = FALSE;
  BOOL bInOrder = FALSE;
  if (pRs->FindFileName(strFileName)) {
    if (pRs->current_index == -1) {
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
    if (!pRs->AddOrUpdateFile(m_lFolderID, strFileName, (long)fd.nFileSizeLow, dtCreate, dtModify,
                              lNext)) {
      return NULL;
    }
    // AddOrUpdateFile leaves the cursor on the re-used row, or on the new
    // last row; make sure it is the row of the name.
    if (pRs->file_name.CompareNoCase(strFileName) != 0 && !pRs->FindFileName(strFileName)) return NULL;
  }
  CItemFile* pItem = new CItemFile(this, pRs, m_strFolderPath, m_pUpdateWnd);
  if (bStale) RemoveStaleSideFiles(pItem);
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
